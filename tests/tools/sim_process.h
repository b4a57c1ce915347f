// carplay-sim as the tests of its commands run it: a process with its
// output kept, and a session recorded by the plug-in's recorder.
#pragma once

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct SimRun
{
    int code = -1; // -1: crashed or did not finish
    QByteArray out, err;
};

inline SimRun runProgram(const QString& program, const QStringList& args,
                         const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    SimRun ran;
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        ran.err = program.toUtf8() + " did not finish";
        return ran;
    }
    ran.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    ran.out = p.readAllStandardOutput();
    ran.err = p.readAllStandardError();
    return ran;
}

inline SimRun runSim(const QStringList& args)
{
    return runProgram(qEnvironmentVariable("CARPLAY_SIM"), args);
}

// Plays `scenario` with CARPLAY_RECORD set, so the plug-in records it into
// `recording` as it would in the car (`run` takes `more` besides). Empty,
// or what went wrong.
inline QString recordScenario(const QString& scenario, const QString& recording, const QStringList& more = {})
{
    QFile::remove(recording); // a fresh recording, never one left from an earlier try
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CARPLAY_RECORD"), recording);
    const SimRun ran = runProgram(qEnvironmentVariable("CARPLAY_SIM"), QStringList{"run", scenario, "--feed-port", "0"} + more, env);
    if (ran.code != 0)
        return QStringLiteral("the recorded run failed (%1): %2").arg(ran.code).arg(QString::fromUtf8(ran.err.right(1000)));
    return QFile::exists(recording) ? QString() : QStringLiteral("CARPLAY_RECORD wrote no recording");
}
