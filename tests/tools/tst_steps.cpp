// The scenario language: the reference written from the step table, the
// check that reads the same table, and what a scenario author sees (error
// positions, warnings, the text timeline). With CARPLAY_REGEN=1 the
// reference docs/scenarios.md is written anew instead of compared.
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "host.h"
#include "scenario.h"
#include "steps.h"

namespace {

// What one run of the simulator left behind. rc stays -1 until the process is known to have
// finished, so a test that compares it with 0 fails instead of reading half a result.
struct Run
{
    int rc = -1;
    QByteArray out, err;
};

// Runs the program named by CARPLAY_SIM to its end and keeps its two output streams apart, so
// warnings on stderr can be checked without the trace on stdout. With the variable unset the
// program name is empty, nothing starts, and the caller sees rc -1.
Run carplaySim(const QStringList& args)
{
    QProcess process;
    process.start(qEnvironmentVariable("CARPLAY_SIM"), args);
    Run run;
    // False both when the program could not start and when it is still running after 60 seconds.
    // Either way the caller gets rc -1 with empty outputs.
    if (!process.waitForFinished(60000))
        return run;
    run.rc = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// A value of the wrong type for a field of that type.
QJsonValue wrongFor(cpsim::steps::Type type)
{
    // The switch has no default label, so a compiler that warns about unhandled enumerators points
    // here when a Type is added. TextOrNull shares the number 5 with the plain texts because null
    // would be a valid value for it.
    switch (type) {
    case cpsim::steps::Type::Text:
    case cpsim::steps::Type::Name:
    case cpsim::steps::Type::TextOrNull:
        return 5;
    case cpsim::steps::Type::Integer:
        // JSON has a single number type, so the nearest wrong value for an integer is a fraction:
        // 1.5 is a number, yet no whole one.
        return 1.5;
    case cpsim::steps::Type::Boolean:
    case cpsim::steps::Type::True:
        // A word rather than false, since false is of the right type for a Boolean field.
        return QStringLiteral("yes");
    case cpsim::steps::Type::Array:
    case cpsim::steps::Type::Steps:
        return QJsonObject();
    }
    return QJsonValue();
}

// A valid step of the row's kind, in a scenario that attached "d" and
// started first; only its fields are valid, so a field can be spoiled alone.
QJsonObject validStep(const cpsim::steps::StepRow& row)
{
    // Built once and looked up by the row's key. A key without an entry gives an empty object,
    // which checkFollowsTheTable_data refuses, so a new step kind needs an example here. The
    // attach example uses "e" because parse() has already attached "d". The hmi example carries
    // "on" next to "emission", as an emission alone is refused. The gps_capture example names the
    // file initTestCase writes, so it has to be parsed with that directory.
    static const QMap<QString, QJsonObject> steps = {
        {"start", {{"start", "carplay"}}},
        {"hmi", {{"hmi", "getcarplayconnectstatus"}, {"args", QJsonArray()}, {"on", "get_DayNightStatus"}, {"emission", 2}}},
        {"qml", {{"qml", "1"}}},
        {"attach", {{"attach", "e"}, {"type", "iap2"}, {"iapType", 2}, {"serial", "S"}, {"event", 0},
                    {"ref_fails", false}}},
        {"signal", {{"signal", "request_ui"}, {"dev", "d"}, {"args", QJsonArray()}}},
        {"status", {{"status", 18}, {"dev", "d"}}},
        {"detach", {{"detach", "d"}}},
        {"core_event", {{"core_event", 1}, {"text", "T"}}},
        {"pb_info", {{"pb_info", 1}, {"data", true}}},
        {"pb_status", {{"pb_status", 1}}},
        {"source", {{"source", 36}, {"action", 0}, {"power", 0}}},
        {"gps", {{"gps", "$GNRMC\r\n"}}},
        {"gps_b64", {{"gps_b64", "JEdOUk1DDQo="}}},
        {"gps_close", {{"gps_close", true}}},
        {"gps_service", {{"gps_service", false}}},
        {"burst", {{"burst", QJsonArray{QJsonObject{{"status", 1}, {"dev", "d"}}}}}},
        {"wait_ms", {{"wait_ms", 0}}},
        {"gps_capture", {{"gps_capture", "capture.log"}, {"chunks", 1}, {"interval_ms", 0}}},
        {"note", {{"note", "heading"}}},
        {"tick", {{"tick", "navi_info_slot"}, {"before_queued", true}}},
    };
    return steps.value(QString::fromLatin1(row.key));
}

// Puts the step third, behind a start and an attach, which is why the tests below look for "step
// 3" in the error. A refused scenario gives an empty optional and fills error. The dir argument is
// for steps that name a file.
std::optional<Scenario> parse(const QJsonObject& step, QString& error, const QString& dir = QString())
{
    const QJsonArray list{QJsonObject{{"start", "carplay"}}, QJsonObject{{"attach", "d"}}, step};
    // The path only gives the scenario a name and a directory. The text is passed to the parser
    // directly, so no s.json has to exist there.
    const QString path = (dir.isEmpty() ? QStringLiteral("/nowhere") : dir) + QStringLiteral("/s.json");
    // A tick step belongs to a scenario whose timers tick only at its steps.
    return parseScenario(path, QJsonDocument(QJsonObject{{"steps", list}, {"ticks", step.contains("tick")}}).toJson(), error);
}

// The platform as the table's keys read it, a "key=value" each.
QStringList shown(const sim::Platform& p)
{
    QStringList values;
    // A key's target is a variant of pointers to members of different types. The visitor is
    // instantiated for each of them and reads the member through the pointer.
    for (const cpsim::steps::PlatformKey& key : cpsim::steps::platformKeys())
        std::visit(
            [&](auto member) {
                const auto& v = p.*member;
                QString text;
                // An optional string needs its own branch, as QString::number cannot take it.
                // "(none)" keeps an unset value apart from an empty string.
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, std::optional<std::string>>)
                    text = v ? QString::fromStdString(*v) : QStringLiteral("(none)");
                else
                    text = QString::number(v);
                values << QStringLiteral("%1=%2").arg(key.field.name, text);
            },
            key.target);
    return values;
}

// Everything a parsed step holds, a "member=value" each.
QStringList shown(const Step& s)
{
    // Optionals of several types go through QVariant to become text, with "(none)" for an empty
    // one.
    auto opt = [](const auto& v) { return v ? QVariant(*v).toString() : QStringLiteral("(none)"); };
    QStringList burst;
    // The steps inside a burst are shown by the same function and flattened to one string each, so
    // a difference within a burst shows in the outer step's "burst" entry.
    for (const Step& inner : s.burst)
        burst << shown(inner).join(QLatin1Char(' '));
    // Two values are shown in a special form: a null text becomes "(null)", because it would
    // otherwise look like an empty one, and the GPS text is written in Base64, so its line ends
    // cannot break up the output.
    const std::pair<const char*, QString> members[] = {
        {"kind", QString::number(s.kind)}, {"label", s.label}, {"name", s.name},
        {"args", QString::fromUtf8(QJsonDocument(s.args).toJson(QJsonDocument::Compact))}, {"on", s.on},
        {"emission", QString::number(s.emission)}, {"device.id", s.device.id}, {"device.type", opt(s.device.type)},
        {"device.iapType", opt(s.device.iapType)}, {"device.serial", opt(s.device.serial)},
        {"number", QString::number(s.number)}, {"flag", QString::number(s.flag)}, {"dev", s.dev},
        {"detachId", opt(s.detachId)}, {"text", s.text.isNull() ? QStringLiteral("(null)") : s.text},
        {"action", QString::number(s.action)}, {"power", QString::number(s.power)},
        {"gpsText", QString::fromLatin1(s.gpsText.toBase64())}, {"capture", s.capture},
        {"chunkLimit", QString::number(s.chunkLimit)}, {"intervalMs", QString::number(s.intervalMs)},
        {"burst", burst.join(QLatin1String(" | "))}};
    QStringList out;
    // The step's label leads each entry, so a failed comparison tells which step differs as well
    // as which member.
    for (const auto& [member, value] : members)
        out << QStringLiteral("step %1 %2=%3").arg(s.label, QLatin1String(member), value);
    return out;
}

} // namespace

// The tests come in two sorts. Most call parseScenario in this process and look at the error, the
// warnings or the parsed values; the help, run and timeline tests start the simulator as a
// separate process. A slot ending in _data fills the rows for the slot of the same name without
// the ending, which Qt Test then calls once per row.
class TstSteps : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots, and runs none of them if a check in here fails.
    void initTestCase()
    {
        describeControlObject();
        QVERIFY(m_dir.isValid());
        // The capture file the gps_capture example refers to by its bare name. It is closed, and
        // so written out, when the QFile leaves scope, before a test parses that example.
        QFile capture(m_dir.filePath(QStringLiteral("capture.log")));
        QVERIFY(capture.open(QIODevice::WriteOnly));
        capture.write("$GNRMC,000941.00,A*7D\r\n$GNGGA,1*00\r\n");
    }

    // docs/scenarios.md is the table as written out; it cannot drift from it.
    void referenceIsTheTable()
    {
        // CARPLAY_DOCS_DIR is a string literal set by the build; the compiler joins it with the
        // file name, so the path is fixed when the test is built.
        const QString file = QStringLiteral(CARPLAY_DOCS_DIR "/scenarios.md");
        const QByteArray written = cpsim::steps::reference().toUtf8();
        // Only the value 1 regenerates; an unset variable or one that is no number reads as 0. The
        // early return means such a run compares nothing, so a second run without the variable is
        // what proves the file right.
        if (qEnvironmentVariableIntValue("CARPLAY_REGEN") == 1) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(written);
            return;
        }
        QFile in(file);
        QVERIFY2(in.open(QIODevice::ReadOnly), qPrintable(file + " is missing; run with CARPLAY_REGEN=1"));
        // Compares byte by byte. The file is opened without text translation, so a checkout that
        // changed the line ends differs as well.
        QVERIFY2(in.readAll() == written,
                 qPrintable(file + " differs from the step table; CARPLAY_REGEN=1 writes it anew"));
    }

    void helpShowsTheTable()
    {
        // The steps page has to be exactly what helpText() returns in this process, which ties the
        // simulator's build to the same table.
        const Run steps = carplaySim({QStringLiteral("--help"), QStringLiteral("steps")});
        QCOMPARE(steps.rc, 0);
        QCOMPARE(QString::fromUtf8(steps.out), cpsim::steps::helpText());
        // The general help is free in its wording. It only has to mention each step key and point
        // to the fuller page and the reference.
        const Run help = carplaySim({QStringLiteral("--help")});
        QCOMPARE(help.rc, 0);
        for (const cpsim::steps::StepRow& row : cpsim::steps::stepRows()) {
            QVERIFY2(help.out.contains(row.key), row.key);
            QVERIFY2(steps.out.contains(row.key), row.key);
        }
        QVERIFY(help.out.contains("--help steps"));
        QVERIFY(help.out.contains("docs/scenarios.md"));
    }

    void unknownStepListsEveryKind()
    {
        QString error;
        QVERIFY(!parse(QJsonObject{{"jump", 1}}, error));
        // The expected list comes from stepNames() itself, so this alone would also pass if that
        // function returned too little.
        QVERIFY2(error.contains(QStringLiteral("step 3: names no known step (") + cpsim::steps::stepNames() + ")"),
                 qPrintable(error));
        // Four kinds written out by hand guard against that: they must be in the message whatever
        // stepNames() returns.
        for (const char* kind : {"gps_capture", "note", "burst", "start"})
            QVERIFY2(error.contains(QLatin1String(kind)), kind);
    }

    // The check holds every step to its row: each valid example passes, and
    // spoiling any one field, dropping a required one or adding one the row
    // lacks is refused with that field named.
    void checkFollowsTheTable_data()
    {
        QTest::addColumn<QJsonObject>("step");
        QTest::addColumn<QString>("where"); // empty: taken
        // The rows are made from the table, so a new field is tested without an edit here. A field
        // with both bounds that is required and not the first gives four rows: another type,
        // below, above and left out.
        for (const cpsim::steps::StepRow& row : cpsim::steps::stepRows()) {
            const QJsonObject valid = validStep(row);
            // Stops at a step kind that has no example in validStep, rather than testing
            // variations of an empty object.
            QVERIFY2(!valid.isEmpty(), row.key);
            QTest::addRow("%s: valid", row.key) << valid << QString();
            QJsonObject extra = valid;
            // The value does not matter, as the name alone has to be refused.
            extra.insert(QStringLiteral("extra"), 1);
            QTest::addRow("%s: unknown field", row.key) << extra << "step 3: extra: is not a field";
            for (const cpsim::steps::Field& f : row.fields) {
                // Each variation starts from a fresh copy of the valid step, so exactly one field
                // is spoiled and the error can only be about that one.
                QJsonObject wrong = valid;
                wrong.insert(QLatin1String(f.name), wrongFor(f.type));
                QTest::addRow("%s: %s of another type", row.key, f.name)
                    << wrong << QStringLiteral("step 3: %1: must be").arg(f.name);
                // Bounds are optional, and a field without one gets no row for it. The value tried
                // is the nearest one outside: a minimum of 0 is tested with -1.
                if (f.min) {
                    QJsonObject low = valid;
                    low.insert(QLatin1String(f.name), int(*f.min - 1));
                    QTest::addRow("%s: %s below its range", row.key, f.name)
                        << low << QStringLiteral("step 3: %1: must be").arg(f.name);
                }
                // The upper bound is tested in the same way, one above it: a maximum of 255 is
                // tested with 256.
                if (f.max) {
                    QJsonObject high = valid;
                    high.insert(QLatin1String(f.name), int(*f.max + 1));
                    QTest::addRow("%s: %s above its range", row.key, f.name)
                        << high << QStringLiteral("step 3: %1: must be").arg(f.name);
                }
                // The first field is the key that names the step kind. Without it the object is no
                // known step at all, and the error would be the one of unknownStepListsEveryKind
                // instead of "is required".
                if (f.required && f.name != row.fields.front().name) {
                    QJsonObject missing = valid;
                    missing.remove(QLatin1String(f.name));
                    QTest::addRow("%s: %s left out", row.key, f.name)
                        << missing << QStringLiteral("step 3: %1: is required").arg(f.name);
                }
            }
        }
    }

    // What the table cannot tell: a reaction names a signal of the control object, and an emission belongs to one.
    void reactionsNameTheirSignal_data()
    {
        QTest::addColumn<QJsonObject>("step");
        QTest::addColumn<QString>("where");
        // The name given is not a signal of the control object. The message has to repeat it, so
        // an author can see which word was looked up.
        QTest::newRow("not a signal") << QJsonObject{{"hmi", "getcarplayconnectstatus"}, {"on", "cp_Ctrl_set_night_mode"}}
                                      << R"(step 3: on: the control object has no signal "cp_Ctrl_set_night_mode")";
        QTest::newRow("emission without on") << QJsonObject{{"hmi", "getcarplayconnectstatus"}, {"emission", 1}}
                                             << R"(step 3: emission: belongs to a reaction: needs "on")";
    }

    // A tick names one of the plug-in's timers, after the start, in a scenario
    // whose timers tick only at its tick steps.
    void ticksNeedTheirScenario_data()
    {
        QTest::addColumn<QByteArray>("scenario");
        QTest::addColumn<QString>("where");
        // The name is close to a real one, navi_info_slot. The expected text stops after the
        // second timer's comma, so the rest of the list may grow without breaking this row.
        QTest::newRow("a timer the plug-in lacks")
            << QByteArray(R"({"ticks":true,"steps":[{"start":"carplay"},{"tick":"navi_info"}]})")
            << R"(step 2: tick: the plug-in has no timer "navi_info" (cp_ctrl_send_x_y_Timer, navi_info_slot, )";
        // The same step with a known timer is refused only because the scenario leaves "ticks"
        // out.
        QTest::newRow("timers that tick on their own")
            << QByteArray(R"({"steps":[{"start":"carplay"},{"tick":"navi_info_slot"}]})")
            << R"(step 2: tick: needs "ticks": true)";
        // Here the flag and the name are right and the order is wrong: the tick comes as step 1,
        // before the start.
        QTest::newRow("before the start")
            << QByteArray(R"({"ticks":true,"steps":[{"tick":"navi_info_slot"},{"start":"carplay"}]})")
            << "step 1: tick: no timer of the plug-in's before a start step";
        // The number 1 is not taken as true. The flag belongs to the scenario and not to a step,
        // so the message carries no step number.
        QTest::newRow("ticks not a flag") << QByteArray(R"({"ticks":1,"steps":[]})") << "ticks: must be true or false";
        // Steps inside a burst are numbered after a dot: 2.1 is the first inner step of the second
        // step.
        QTest::newRow("in a burst")
            << QByteArray(R"({"ticks":true,"steps":[{"start":"carplay"},{"burst":[{"tick":"navi_info_slot"}]}]})")
            << "step 2.1: tick: only middleware steps can be part of a burst";
    }

    // These rows bring whole scenarios and skip parse(), because the flag and the position of the
    // start step are what they vary.
    void ticksNeedTheirScenario()
    {
        QFETCH(QByteArray, scenario);
        QFETCH(QString, where);
        QString error;
        QVERIFY(!parseScenario(QStringLiteral("/nowhere/s.json"), scenario, error));
        // The message must begin with the file's path and then the expected text, so nothing else
        // can be reported first.
        QVERIFY2(error.startsWith(QStringLiteral("/nowhere/s.json: ") + where), qPrintable(error));
    }

    void reactionsNameTheirSignal()
    {
        QFETCH(QJsonObject, step);
        QFETCH(QString, where);
        QString error;
        QVERIFY(!parse(step, error, m_dir.path()));
        QVERIFY2(error.contains(where), qPrintable(error));
    }

    // An empty "where" marks a row that has to be accepted. For the others it is not enough that
    // the step is refused: the message must name the spoiled field, or a refusal for some
    // unrelated reason would pass.
    void checkFollowsTheTable()
    {
        QFETCH(QJsonObject, step);
        QFETCH(QString, where);
        QString error;
        const bool taken = parse(step, error, m_dir.path()).has_value();
        if (where.isEmpty())
            QVERIFY2(taken, qPrintable(error));
        else
            QVERIFY2(!taken && error.contains(where), qPrintable(error));
    }

    void platformFollowsTheTable_data()
    {
        QTest::addColumn<QJsonObject>("platform");
        QTest::addColumn<QString>("where"); // empty: taken
        // The same idea as for the steps, without rows for missing keys, since a platform key may
        // be left out.
        for (const cpsim::steps::PlatformKey& key : cpsim::steps::platformKeys()) {
            const cpsim::steps::Field& f = key.field;
            QTest::addRow("%s of another type", f.name)
                << QJsonObject{{f.name, wrongFor(f.type)}} << QStringLiteral("platform: %1: must be").arg(f.name);
            if (f.min)
                QTest::addRow("%s below its range", f.name) << QJsonObject{{f.name, int(*f.min - 1)}}
                                                            << QStringLiteral("platform: %1: must be").arg(f.name);
            if (f.max) {
                QTest::addRow("%s above its range", f.name) << QJsonObject{{f.name, int(*f.max + 1)}}
                                                            << QStringLiteral("platform: %1: must be").arg(f.name);
                // The top value itself has to be taken. Together with the row above it, this fixes
                // the bound as inclusive.
                QTest::addRow("%s at its top", f.name) << QJsonObject{{f.name, int(*f.max)}} << QString();
            }
        }
    }

    void platformFollowsTheTable()
    {
        QFETCH(QJsonObject, platform);
        QFETCH(QString, where);
        QString error;
        // An empty step list is a valid scenario, so the result depends on the platform alone.
        const QByteArray text = QJsonDocument(QJsonObject{{"platform", platform}, {"steps", QJsonArray()}}).toJson();
        const bool taken = parseScenario(QStringLiteral("p.json"), text, error).has_value();
        if (where.isEmpty())
            QVERIFY2(taken, qPrintable(error));
        else
            QVERIFY2(!taken && error.contains(where), qPrintable(error));
    }

    // The values a scenario sets reach the platform as written.
    void platformValuesApply()
    {
        QString error;
        // The values are picked to differ from one another in type and sign, so a value that lands
        // in the wrong member is likely to show.
        const auto s = parseScenario(QStringLiteral("p.json"),
                                     R"({"platform":{"ipod_switch":-3,"coding_byte4":255,"core_rpc":false,
                                         "bt_option_xml":"<option/>","umount_failures":2,
                                         "role_switch_file":false},"steps":[]})",
                                     error);
        // Has to come before the comparisons below, which read through the optional.
        QVERIFY2(s, qPrintable(error));
        QCOMPARE(s->platform.ipod_switch, -3);
        QCOMPARE(s->platform.coding_byte4, 255);
        QCOMPARE(s->platform.core_rpc, false);
        // This key is not in the scenario. It must keep its default while the others around it
        // change.
        QCOMPARE(s->platform.ipc_connection, true);
        // With value_or an unset option becomes "none" and fails the comparison, where reading an
        // empty optional directly would be undefined.
        QCOMPARE(s->platform.bt_option_xml.value_or("none"), std::string("<option/>"));
        QCOMPARE(s->platform.umount_failures, 2);
        QCOMPARE(s->platform.role_switch_file, false);
        // An explicit null is accepted and leaves the option unset, which is different from
        // setting it to an empty string.
        const auto none = parseScenario(QStringLiteral("p.json"), R"({"platform":{"bt_option_xml":null},"steps":[]})",
                                        error);
        QVERIFY2(none && !none->platform.bt_option_xml, qPrintable(error));
    }

    // A field left out is what the table says, as the reference shows it:
    // leaving it out parses as giving the table's value, for every step field
    // and platform key whose default is a value.
    void defaultsAreTheTables_data()
    {
        QTest::addColumn<QJsonObject>("leftOut");
        QTest::addColumn<QJsonObject>("given");
        // The tested step again comes third, after a start and an attach, so a step that refers to
        // "d" finds it attached.
        auto scenario = [](const QJsonObject& platform, const QJsonObject& step) {
            const QJsonArray list{QJsonObject{{"start", "carplay"}}, QJsonObject{{"attach", "d"}}, step};
            return QJsonObject{{"platform", platform}, {"steps", list}};
        };
        for (const cpsim::steps::StepRow& row : cpsim::steps::stepRows())
            for (const cpsim::steps::Field& f : row.fields) {
                // Undefined means that the table gives no value a scenario could write. A null
                // default is not undefined and is tested like other values.
                const QJsonValue value = cpsim::steps::defaultValue(f);
                // A required field has no default to compare with; leaving it out is an error,
                // which checkFollowsTheTable covers.
                if (f.required)
                    continue;
                // A default in words must be in parentheses or be "all". Anything else is taken
                // for a value that could not be read as one, and stops the test instead of being
                // skipped unseen.
                if (value.isUndefined()) {
                    // Not a value: an absence in words, which the step reads for itself.
                    QVERIFY2(f.fallback && (f.fallback[0] == '(' || qstrcmp(f.fallback, "all") == 0),
                             qPrintable(QStringLiteral("%1 %2: default \"%3\"").arg(row.key, f.name, f.fallback)));
                    continue;
                }
                // Both objects start from the same valid step and differ in one field only, absent
                // in the one and set to the table's value in the other.
                QJsonObject leftOut = validStep(row), given = leftOut;
                leftOut.remove(QLatin1String(f.name));
                given.insert(QLatin1String(f.name), value);
                QTest::addRow("%s %s", row.key, f.name) << scenario({}, leftOut) << scenario({}, given);
            }
        // The platform rows use a plain note as their third step, so only the platform can make a
        // difference.
        const QJsonObject note{{"note", "n"}};
        for (const cpsim::steps::PlatformKey& key : cpsim::steps::platformKeys()) {
            const QJsonValue value = cpsim::steps::defaultValue(key.field);
            // Stricter than for steps: each platform key must have a real value as its default,
            // with no exception for wording.
            QVERIFY2(!value.isUndefined(), key.field.name);
            QTest::addRow("platform %s", key.field.name)
                << scenario({}, note) << scenario({{key.field.name, value}}, note);
        }
    }

    void defaultsAreTheTables()
    {
        QFETCH(QJsonObject, leftOut);
        QFETCH(QJsonObject, given);
        // Parses a scenario and lays it out as one flat list, the platform first and then the
        // steps in order. A refused scenario gives its error as the only entry, so a refusal of
        // just one side appears in the failure message.
        auto parsed = [&](const QJsonObject& scenario) {
            QString error;
            const auto s = parseScenario(m_dir.filePath(QStringLiteral("s.json")), QJsonDocument(scenario).toJson(), error);
            if (!s)
                return QStringList{error};
            QStringList all = shown(s->platform);
            for (const Step& step : s->steps)
                all << shown(step);
            return all;
        };
        const QStringList a = parsed(leftOut), b = parsed(given);
        // Runs to the end of the longer list. QStringList::value() gives an empty string past the
        // end, so a list that is too short fails at its first missing entry instead of reading out
        // of range.
        for (int i = 0; i < std::max(a.size(), b.size()); ++i)
            QVERIFY2(a.value(i) == b.value(i),
                     qPrintable(QStringLiteral("\n  left out: %1\n  given:    %2").arg(a.value(i), b.value(i))));
    }

    void jsonErrorsGiveLineAndColumn_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("position");
        // Bytes count from 0 and columns from 1. The text is 11 bytes long and ends too early, so
        // the error is at byte 11, which is column 12.
        QTest::newRow("first line") << QByteArray("{\"steps\": [") << "line 1, column 12 (byte 11)";
        // The first two lines take 2 and 13 bytes, so the third starts at byte 15. Byte 30 is 15
        // bytes into it, which makes column 16, just behind the brace that stands where a value
        // was due.
        QTest::newRow("third line") << QByteArray("{\n  \"steps\": [\n    {\"start\": }\n  ]\n}")
                                    << "line 3, column 16 (byte 30)";
        // Columns count characters: the two bytes of "é" are one column.
        QTest::newRow("after a two-byte character") << QByteArray("{\n\"\xc3\xa9\": x}") << "line 2, column 6 (byte 8)";
        QTest::newRow("CRLF line ends") << QByteArray("{\r\n\"steps\": [],\r\n,}") << "line 3, column ";
        // Nothing to read still gives a position, the very first one.
        QTest::newRow("empty file") << QByteArray() << "line 1, column 1 (byte 0)";
    }

    void jsonErrorsGiveLineAndColumn()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, position);
        QString error;
        QVERIFY(!parseScenario(QStringLiteral("s.json"), text, error));
        // Compares only the start of the message, which is what lets the CRLF row leave its column
        // out.
        QVERIFY2(error.startsWith(QStringLiteral("s.json: not JSON at ") + position), qPrintable(error));
    }

    // A device no earlier step attached: the scenario is taken, with one
    // warning naming the step, the field and the ID.
    void unattachedDeviceWarns_data()
    {
        QTest::addColumn<QByteArray>("steps");
        QTest::addColumn<QStringList>("warnings");
        QTest::newRow("attached first") << QByteArray(R"([{"attach":"d"},{"status":1,"dev":"d"},{"detach":"d"}])")
                                        << QStringList();
        // "lnk" for "link" is the slip the warning is meant to catch. It is no error, because a
        // run with an unknown device is still valid.
        QTest::newRow("signal to a typing slip")
            << QByteArray(R"([{"attach":"link"},{"signal":"request_ui","dev":"lnk"}])")
            << QStringList{"s.json: warning: step 2: dev: no earlier step attached \"lnk\""};
        // The device is attached later in the same scenario. Only steps before the one that names
        // it count, so the warning comes all the same.
        QTest::newRow("status before the attach")
            << QByteArray(R"([{"status":1,"dev":"d"},{"attach":"d"}])")
            << QStringList{"s.json: warning: step 1: dev: no earlier step attached \"d\""};
        QTest::newRow("detach") << QByteArray(R"([{"detach":"x"}])")
                                << QStringList{"s.json: warning: step 1: detach: no earlier step attached \"x\""};
        // A null names no device, so there is no ID to look for and no warning.
        QTest::newRow("detach of a null device") << QByteArray(R"([{"detach":null}])") << QStringList();
        // An attach inside a burst counts for the steps after it, both within the burst and behind
        // it.
        QTest::newRow("attached in a burst")
            << QByteArray(R"([{"burst":[{"attach":"d"},{"status":1,"dev":"d"}]},{"detach":"d"}])") << QStringList();
        QTest::newRow("inside a burst")
            << QByteArray(R"([{"burst":[{"status":1,"dev":"q"}]}])")
            << QStringList{"s.json: warning: step 1.1: dev: no earlier step attached \"q\""};
        // The line end in the ID is written as a backslash and an n, which keeps the warning on a
        // single line of output.
        QTest::newRow("an ID that breaks the line")
            << QByteArray(R"([{"status":1,"dev":"a\nb"}])")
            << QStringList{"s.json: warning: step 1: dev: no earlier step attached \"a\\nb\""};
    }

    void unattachedDeviceWarns()
    {
        QFETCH(QByteArray, steps);
        QFETCH(QStringList, warnings);
        QString error;
        const auto s = parseScenario(QStringLiteral("s.json"), "{\"steps\":" + steps + "}", error);
        QVERIFY2(s, qPrintable(error));
        // Compares the full list, so an additional warning fails as much as a missing one.
        QCOMPARE(QStringList(s->warnings.begin(), s->warnings.end()), warnings);
    }

    // On the command line: the warning on stderr, the run as the contract
    // has it (exit 0, the signal dropped).
    void unattachedDeviceRuns()
    {
        const QString file = m_dir.filePath(QStringLiteral("slip.json"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(R"({"steps":[{"start":"carplay"},{"attach":"link","type":"iap2","iapType":2,"serial":"S1"},
                   {"signal":"request_ui","dev":"lnk"}]})");
        // Closing writes the buffered text to disk. Without it the simulator could read an empty
        // or partial file.
        f.close();
        const Run run = carplaySim({QStringLiteral("run"), file, QStringLiteral("--format"), QStringLiteral("jsonl"),
                                    QStringLiteral("--feed-port"), QStringLiteral("0")});
        QCOMPARE(run.rc, 0);
        // On the command line the warning starts with the path as it was given, and the line end
        // in the expected text shows that nothing follows it.
        QVERIFY2(run.err.contains(qPrintable(file + ": warning: step 3: dev: no earlier step attached \"lnk\"\n")),
                 run.err.constData());
        // A plain text match: it depends on the order of the fields and on there being no spaces
        // in the JSON output.
        QVERIFY2(run.out.contains(R"("kind":"dropped","dev":"lnk","signal":"request_ui")"), run.out.constData());
    }

    // hmi steps show in the text timeline with their results; the JSON
    // trace stays as it was. An empty string comes back as "".
    void hmiStepsInTheTimeline()
    {
        const QString file = m_dir.filePath(QStringLiteral("hmi.json"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Three cases in one scenario: a call with an argument, a number as a result, and an empty
        // string as a result.
        f.write(R"({"steps":[{"start":"carplay"},{"hmi":"setwarningflag","args":[false]},
                   {"hmi":"get_Ctrl_carplay_width"},{"hmi":"get_ctrl_gps_lat"}]})");
        f.close();
        const Run text = carplaySim({QStringLiteral("run"), file, QStringLiteral("--feed-port"), QStringLiteral("0")});
        QCOMPARE(text.rc, 0);
        const QList<QByteArray> lines = text.out.split('\n');
        QStringList shown;
        for (const QByteArray& line : lines) {
            const QString l = QString::fromUtf8(line).simplified();
            // Runs of spaces are squeezed first, so the columns can be counted. The first two are
            // dropped and the text from the third on is kept: "a b hmi x()" becomes "hmi x()".
            if (l.contains(QLatin1String(" hmi ")) || l.contains(QLatin1String(" return ")))
                shown << l.section(QLatin1Char(' '), 2);
        }
        // The list is exact. setwarningflag has no return line after it, while each of the two
        // getters is followed by its own.
        QCOMPARE(shown, QStringList({"hmi setwarningflag(false)", "hmi get_Ctrl_carplay_width()",
                                     "return get_Ctrl_carplay_width -> 960", "hmi get_ctrl_gps_lat()",
                                     "return get_ctrl_gps_lat -> \"\""}));

        // The same scenario again in the other format, where the steps must not appear as entries
        // but the returned values must.
        const Run jsonl = carplaySim({QStringLiteral("run"), file, QStringLiteral("--format"), QStringLiteral("jsonl"),
                                      QStringLiteral("--feed-port"), QStringLiteral("0")});
        QCOMPARE(jsonl.rc, 0);
        QVERIFY2(!jsonl.out.contains("\"kind\":\"hmi\""), jsonl.out.constData());
        QVERIFY2(jsonl.out.contains(R"("kind":"return","call":"get_ctrl_gps_lat","value":"")"), jsonl.out.constData());
    }

private:
    // Shared by the tests, which keep apart by using different file names: capture.log, slip.json
    // and hmi.json. The directory is deleted along with the test object.
    QTemporaryDir m_dir;
};

// Runs the tests with a core application only, so no display is needed. The class is declared in a
// source file, so its generated meta-object code has to be included after it.
QTEST_GUILESS_MAIN(TstSteps)
#include "tst_steps.moc"
