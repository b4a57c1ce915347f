// HMI framework pieces the plug-in builds on: the app-control base, the
// singleton holder, message transfer, diagnosis and Bluetooth controls.
#pragma once

#include <QObject>
#include <QQmlContext>
#include <QString>

// The framework's classes and singletons belong to the host: a plug-in built
// with hidden symbols still shares them with it.
#pragma GCC visibility push(default)

typedef void (*CALLBACK_APP_STATUS)(void* data, int status);

// Template singleton holder. The first instance() call must come from the
// host's thread before any other thread exists: it takes no lock.
template <class T>
class CMultileton
{
public:
    virtual ~CMultileton() {}

    static T* instance()
    {
        if (!m_instance1)
            m_instance1 = new T();
        return m_instance1;
    }

protected:
    static T* m_instance1;
};

template <class T>
T* CMultileton<T>::m_instance1 = nullptr;

// Base of every app-control plug-in the host loads.
class CAppControl : public QObject
{
    Q_OBJECT
public:
    explicit CAppControl(QObject* parent = nullptr) : QObject(parent) {}
    ~CAppControl() override {}

    virtual void doAction(int action) = 0;
    virtual void startApp(CALLBACK_APP_STATUS callback) = 0;

    void createAppControl(void* context, QString name, CALLBACK_APP_STATUS callback)
    {
        startApp(callback);
        registerAppControl(context, name);
    }

    void registerAppControl(void* context, QString name)
    {
        if (context)
            static_cast<QQmlContext*>(context)->setContextProperty(name, this);
    }
};

class CMessageTransfer
{
public:
    static CMessageTransfer* instance();
    // Connects the framework's message transfer to the CarPlay control object.
    void connectionCarplayCtrl();
};

class CDiagCtrl
{
public:
    CDiagCtrl();
    virtual ~CDiagCtrl();
    // 1: CarPlay switched off by diagnosis.
    int getIpodSwitch();
};

class CBTCtrl
{
public:
    CBTCtrl();
    virtual ~CBTCtrl();
    void setBTPCMStateToCore(bool state);
};

#pragma GCC visibility pop
