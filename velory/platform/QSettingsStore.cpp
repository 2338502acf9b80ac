#include "velory/platform/QSettingsStore.h"

#include <QIODevice>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace velory::app {
namespace {

using json = nlohmann::json;

QString toQString(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

std::string toStdString(const QString& text) { return text.toUtf8().toStdString(); }

json toJson(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return value.toDouble();
    case QMetaType::QStringList: {
        json list = json::array();
        for (const QString& item : value.toStringList()) list.push_back(toStdString(item));
        return list;
    }
    default:
        return toStdString(value.toString());
    }
}

QVariant fromJson(const json& value, const std::string& raw) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number_integer()) return QVariant::fromValue<qlonglong>(value.get<qlonglong>());
    if (value.is_number_float()) return value.get<double>();
    if (value.is_string()) return toQString(value.get<std::string>());
    if (value.is_array()) {
        QStringList list;
        for (const json& item : value) {
            if (!item.is_string()) return toQString(raw);
            list.push_back(toQString(item.get<std::string>()));
        }
        return list;
    }
    return toQString(raw);
}

bool readTyped(QIODevice& device, QSettings::SettingsMap& map) {
    while (!device.atEnd()) {
        const QByteArray line = device.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0) continue;
        const QString key = QUrl::fromPercentEncoding(line.left(equals).trimmed());
        const std::string raw = line.mid(equals + 1).trimmed().toStdString();
        json parsed = json::parse(raw, nullptr, /*allow_exceptions=*/false);
        map.insert(key, parsed.is_discarded() ? toQString(raw) : fromJson(parsed, raw));
    }
    return true;
}

bool writeTyped(QIODevice& device, const QSettings::SettingsMap& map) {
    device.write("# velory settings: one key per line, each value in JSON\n");
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        const std::string line =
            QUrl::toPercentEncoding(it.key()).toStdString() + "=" + toJson(it.value()).dump() + "\n";
        if (device.write(line.data(), static_cast<qint64>(line.size())) != static_cast<qint64>(line.size()))
            return false;
    }
    return true;
}

QSettings::Format typedFormat() {
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("conf"), readTyped, writeTyped);
    return format;
}

QVariant toVariant(const SettingsStore::Value& value) {
    return std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) return v;
            else if constexpr (std::is_same_v<T, std::int64_t>) return QVariant::fromValue<qlonglong>(v);
            else if constexpr (std::is_same_v<T, double>) return v;
            else if constexpr (std::is_same_v<T, std::string>) return toQString(v);
            else {
                QStringList list;
                for (const auto& item : v) list.push_back(toQString(item));
                return list;
            }
        },
        value);
}

std::optional<SettingsStore::Value> fromVariant(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return SettingsStore::Value{value.toBool()};
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return SettingsStore::Value{static_cast<std::int64_t>(value.toLongLong())};
    case QMetaType::Double:
    case QMetaType::Float:
        return SettingsStore::Value{value.toDouble()};
    case QMetaType::QStringList: {
        std::vector<std::string> list;
        for (const QString& item : value.toStringList()) list.push_back(toStdString(item));
        return SettingsStore::Value{std::move(list)};
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return SettingsStore::Value{toStdString(value.toString())};
    default:
        return std::nullopt;
    }
}

}  // namespace

QSettingsStore::QSettingsStore() : QSettingsStore(standardFile()) {}

QSettingsStore::QSettingsStore(const std::filesystem::path& file)
    : file_(file), settings_(std::make_unique<QSettings>(QString::fromStdString(file.string()), typedFormat())) {
    settings_->setFallbacksEnabled(false);
}

QSettingsStore::~QSettingsStore() {
    std::lock_guard lock(mutex_);
    settings_->sync();
}

std::filesystem::path QSettingsStore::settingsFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return std::filesystem::path(base.toStdString()) / "velory";
}

std::filesystem::path QSettingsStore::standardFile() { return settingsFolder() / "velory.conf"; }

std::filesystem::path QSettingsStore::suiteFile(const std::string& suiteName) {
    return settingsFolder() / (suiteName + ".conf");
}

std::unique_ptr<SettingsStore> QSettingsStore::openSuite(const std::string& suiteName) {
    // A suite name is one file name; anything that would reach another folder opens nothing.
    if (suiteName.empty() || suiteName.find('/') != std::string::npos || suiteName == "." || suiteName == "..")
        return nullptr;
    const auto file = suiteFile(suiteName);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return nullptr;
    return std::make_unique<QSettingsStore>(file);
}

std::optional<SettingsStore::Value> QSettingsStore::value(std::string_view key) const {
    std::lock_guard lock(mutex_);
    const QVariant stored = settings_->value(toQString(std::string(key)));
    if (!stored.isValid()) return std::nullopt;
    return fromVariant(stored);
}

void QSettingsStore::setValue(std::string_view key, Value value) {
    std::lock_guard lock(mutex_);
    settings_->setValue(toQString(std::string(key)), toVariant(value));
    settings_->sync();
}

void QSettingsStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    settings_->remove(toQString(std::string(key)));
    settings_->sync();
}

}  // namespace velory::app
