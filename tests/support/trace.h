// Readable views of the simulation's trace for test comparisons.
#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace tst {

// The api names of the recorded calls, in order, optionally only those in `only`.
QStringList callNames(const QStringList& only = {});
// The args of every call of `api`, each as compact JSON.
QStringList callArgs(const QString& api);
QStringList errorTexts();
QStringList glogTexts();
QString json(const QJsonArray& array);

// What reached the phone, the audio-source manager and the OS, and the
// logged signals, in one order: "res[0,3,2,0,3]", "ack[36,1,0]",
// "ui[\"\"]", "carplay_music_status(1)" ... Arguments naming the session
// device "phone" or the manager "src" are left out.
QStringList timeline();

} // namespace tst

// Compares two string lists and shows both in full when they differ.
#define TST_COMPARE_LIST(actual, expected)                                                                      \
    do {                                                                                                        \
        const QStringList a_ = (actual);                                                                        \
        const QStringList e_ = (expected);                                                                      \
        QVERIFY2(a_ == e_, qPrintable(QStringLiteral("\n  got:      [%1]\n  expected: [%2]")                   \
                                          .arg(a_.join(QStringLiteral(" | ")), e_.join(QStringLiteral(" | "))))); \
    } while (0)
