#include "store/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <limits>

namespace ostiv::settings {

namespace {

constexpr const char* kSensorNames[4] = {"Nullval_lo_", "Nullval_ro_", "Nullval_lu_",
                                         "Nullval_ru_"};

QSettings Open()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmar"),
                     QStringLiteral("Ostiv4"));
}

QString Key(const std::string& name)
{
    return QString::fromStdString(name);
}

// A write reaches the file only when it already exists; sync reports the outcome.
bool Finish(QSettings& s)
{
    s.sync();
    return s.status() == QSettings::NoError;
}

} // namespace

std::string FilePath()
{
    return Open().fileName().toStdString();
}

bool KeyExists()
{
    return QFileInfo::exists(QString::fromStdString(FilePath()));
}

bool CreateKey()
{
    if (KeyExists())
        return true;
    const QString path = QString::fromStdString(FilePath());
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly);
}

bool ValueExists(const std::string& name)
{
    if (!KeyExists())
        return false;
    QSettings s = Open();
    return s.status() == QSettings::NoError && s.contains(Key(name));
}

std::optional<int32_t> ReadInteger(const std::string& name)
{
    if (!ValueExists(name))
        return std::nullopt;
    bool ok = false;
    const qlonglong value = Open().value(Key(name)).toLongLong(&ok);
    if (!ok || value < std::numeric_limits<int32_t>::min() ||
        value > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(value);
}

int32_t ReadMilliseconds(const std::string& name, int32_t fallback, int32_t minMs, int32_t maxMs)
{
    const std::optional<int32_t> value = ReadInteger(name);
    return value && *value >= minMs && *value <= maxMs ? *value : fallback;
}

bool WriteInteger(const std::string& name, int32_t value)
{
    if (!KeyExists())
        return false;
    QSettings s = Open();
    s.setValue(Key(name), value);
    return Finish(s);
}

std::optional<std::string> ReadText(const std::string& name)
{
    if (!ValueExists(name))
        return std::nullopt;
    const QVariant value = Open().value(Key(name));
    if (!value.canConvert<QString>())
        return std::nullopt;
    return value.toString().toStdString();
}

bool WriteText(const std::string& name, const std::string& value)
{
    if (!KeyExists())
        return false;
    QSettings s = Open();
    s.setValue(Key(name), QString::fromStdString(value));
    return Finish(s);
}

bool DeleteValue(const std::string& name)
{
    if (!KeyExists())
        return false;
    QSettings s = Open();
    s.remove(Key(name));
    return Finish(s);
}

std::vector<std::string> ValueNames()
{
    std::vector<std::string> names;
    if (!KeyExists())
        return names;
    for (const QString& key : Open().childKeys())
        names.push_back(key.toStdString());
    return names;
}

std::string ZeroValueName(int sensor, uint32_t serialNumber)
{
    return kSensorNames[sensor] + std::to_string(serialNumber);
}

bool HasZeroValues(uint32_t serialNumber)
{
    return ValueExists(ZeroValueName(0, serialNumber));
}

std::optional<std::array<int32_t, 4>> ReadZeroValues(uint32_t serialNumber,
                                                     std::array<int32_t, 4> defaults)
{
    if (!HasZeroValues(serialNumber))
        return std::nullopt;
    for (int i = 0; i < 4; ++i) {
        const auto value = ReadInteger(ZeroValueName(i, serialNumber));
        if (!value)
            break; // values read so far stay; the caller still calibrates if it must
        defaults[static_cast<size_t>(i)] = *value;
    }
    return defaults;
}

bool WriteZeroValues(uint32_t serialNumber, const std::array<int32_t, 4>& values)
{
    if (!KeyExists())
        return false;
    QSettings s = Open();
    for (int i = 0; i < 4; ++i)
        s.setValue(Key(ZeroValueName(i, serialNumber)), values[static_cast<size_t>(i)]);
    return Finish(s);
}

bool DeleteZeroValues(uint32_t serialNumber)
{
    if (!KeyExists())
        return false;
    QSettings s = Open();
    for (int i = 0; i < 4; ++i)
        s.remove(Key(ZeroValueName(i, serialNumber)));
    return Finish(s);
}

int32_t ReadClinicalLowpassHz()
{
    const auto value = ReadInteger(kClinicalLowpassHz);
    return value && *value >= 0 && *value <= 40 ? *value : kDefaultClinicalLowpassHz;
}

int32_t ReadListIndex(const std::string& name, int32_t listCount)
{
    const auto value = ReadInteger(name);
    if (!value || *value < 0 || *value >= listCount)
        return 0;
    return *value;
}

} // namespace ostiv::settings
