/*
 * Rebuilds, from the store calls in a recording, the text each opened configuration file held at
 * load and at the end. Each file has a model with two copies of its content, both starting from
 * the file's default. One pass over the lines feeds them: a key's first answer goes into both
 * copies, while a set value waits until the file's release moves it into the current copy. Calls
 * on a file count only after its open, and both copies are serialised at the end.
 */
#include "store_answers.h"

#include <QJsonArray>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "hu_fixed.h"
#include "store_grammar.h"

namespace {

// A file not named here starts empty, so its loaded copy holds only what the store answered.
const char* defaultContent(const std::string& file)
{
    if (file == hu::kKnownDevicesFile)
        return hu::kKnownDevicesDefault;
    if (file == hu::kLastScreenFile)
        return hu::kLastScreenDefault;
    if (file == hu::kLastFixFile)
        return hu::kLastFixDefault;
    return "";
}

void put(hu::store::Content& content, const std::string& section, const std::string& key, const std::string& value)
{
    if (hu::store::Entry* entry = hu::store::findEntry(content, section.c_str(), key.c_str()))
        entry->value = value;
    else
        hu::store::addEntry(content, section, key, value);
}

struct Setting
{
    std::string section, key, value;
};

struct FileModel
{
    hu::store::Content loaded;
    hu::store::Content current;
    std::set<std::pair<std::string, std::string>> known; // answered or set since the load
    std::vector<Setting> pending; // set since the file's last open, kept by its release
};

std::string text(const QJsonValue& v)
{
    if (v.isDouble())
        return std::to_string(v.toInt());
    return v.toString().toStdString();
}

} // namespace

bool isStoreCall(const QJsonObject& line)
{
    return line.value(QLatin1String("kind")) == QLatin1String("call")
           && line.value(QLatin1String("api")).toString().startsWith(QLatin1String("CHmiBackUp::"));
}

RecordedFiles filesFromStoreCalls(const Recording& recording)
{
    std::map<std::string, FileModel> files;
    for (const RecordedLine& line : recording.lines) {
        if (!isStoreCall(line.object))
            continue;
        // The prefix "CHmiBackUp::" is 12 characters long and isStoreCall() has made sure it is
        // there, so what is left is the bare operation name.
        const QString op = line.object.value(QLatin1String("api")).toString().mid(12);
        const QJsonArray args = line.object.value(QLatin1String("args")).toArray();
        const std::string file = args.at(0).toString().toStdString();
        if (file.empty())
            continue;
        if (op == QLatin1String("openConfigFile")) {
            if (!files.count(file)) {
                const char* defaults = defaultContent(file);
                FileModel& model = files[file];
                model.loaded = hu::store::parse(defaults, std::char_traits<char>::length(defaults), false);
                model.current = model.loaded;
            }
            continue;
        }
        auto it = files.find(file);
        if (it == files.end())
            continue;
        FileModel& model = it->second;
        if (op == QLatin1String("ConfigFileRelease")) {
            for (const Setting& s : model.pending)
                put(model.current, s.section, s.key, s.value);
            model.pending.clear();
            continue;
        }
        const std::string section = args.at(1).toString().toStdString();
        const std::string key = args.at(2).toString().toStdString();
        // Only the first call that touches a key can tell what the file held at load. If a set of
        // 5 comes first and a get then answers 5, the pair is already known and the answer stays
        // out of the loaded copy.
        const bool first = model.known.insert({section, key}).second;
        if (op == QLatin1String("getStringValue") || op == QLatin1String("getIntegerValue")) {
            const QJsonValue result = line.object.value(QLatin1String("result"));
            if (first && (result.isString() || result.isDouble())) {
                put(model.loaded, section, key, text(result));
                // No set came before this answer, so writing it to the current copy cannot
                // overwrite a newer value.
                put(model.current, section, key, text(result));
            }
        } else if (op == QLatin1String("setStringValue") || op == QLatin1String("setIntegerValue")) {
            const std::string value = text(args.at(3));
            // An entry that writableEntry() turns down is dropped, but its key stays known, so a
            // later answer for it does not pass for loaded content.
            if (hu::store::writableEntry(section.c_str(), key.c_str(), value.c_str()))
                model.pending.push_back({section, key, value});
        }
    }
    RecordedFiles out;
    for (const auto& [name, model] : files) {
        const QString file = QString::fromStdString(name);
        out.loaded.insert(file, QString::fromStdString(hu::store::serialise(model.loaded)));
        // Values still pending here, with no release after them, are not part of the final text.
        out.final.insert(file, QString::fromStdString(hu::store::serialise(model.current)));
    }
    return out;
}
