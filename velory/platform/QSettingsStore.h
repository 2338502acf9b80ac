// QSettingsStore: the SettingsStore of the application, a QSettings file. The standard
// settings are $XDG_CONFIG_HOME/velory/velory.conf (~/.config when the variable is unset);
// a named suite ("com.zem.velory", the previous application's settings) is "<name>.conf"
// beside it.
//
// The file is INI-like text, one "key=value" line per setting, each value written as JSON
// so it reads back with its type: a text "true" stays a text, a truth value stays a truth
// value, an integer is not taken for a double. A value that is not JSON (a hand-edited
// line) reads as its text. Every change is written to the file before the call returns.
//
// Every member may be called from any thread (one lock serialises the QSettings object).
#pragma once

#include "VeloryCore/support/SettingsStore.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

class QSettings;

namespace velory::app {

class QSettingsStore final : public SettingsStore {
public:
    // The standard settings file, created on the first write.
    QSettingsStore();
    explicit QSettingsStore(const std::filesystem::path& file);
    ~QSettingsStore() override;
    QSettingsStore(const QSettingsStore&) = delete;
    QSettingsStore& operator=(const QSettingsStore&) = delete;

    // $XDG_CONFIG_HOME/velory (or ~/.config/velory).
    static std::filesystem::path settingsFolder();
    static std::filesystem::path standardFile();
    static std::filesystem::path suiteFile(const std::string& suiteName);
    // The suite's store when its file exists; nullptr otherwise (nothing is created).
    static std::unique_ptr<SettingsStore> openSuite(const std::string& suiteName);

    std::optional<Value> value(std::string_view key) const override;
    void setValue(std::string_view key, Value value) override;
    void remove(std::string_view key) override;

    const std::filesystem::path& file() const { return file_; }

private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

}  // namespace velory::app
