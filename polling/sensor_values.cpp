#include "polling/sensor_values.h"

#include "core/text_encoding.h"
#include "polling/device_models.h"

#include <array>
#include <span>

namespace {

// Where a model's values and their names sit in the slots after a readout.
struct ValueSource {
    int sensor;
    SensorKind kind;
    int valueSlot;
    int nameSlot;
};

constexpr SensorKind T = SensorKind::Temperature;
constexpr SensorKind H = SensorKind::Humidity;

// The humidity model reads its humidity, then the two temperatures, then
// the two names; its humidity and first temperature share sensor 1's name.
constexpr std::array<ValueSource, 3> HumiditySources{{{1, H, 1, 4}, {1, T, 2, 4}, {2, T, 3, 5}}};
constexpr std::array<ValueSource, 2> TwoSensorSources{{{1, T, 1, 3}, {2, T, 2, 4}}};
constexpr std::array<ValueSource, 4> FourSensorSources{{{1, T, 1, 5}, {2, T, 2, 6}, {3, T, 3, 7}, {4, T, 4, 8}}};
constexpr std::array<ValueSource, 6> SixSensorSources{
    {{1, T, 1, 7}, {2, T, 2, 8}, {3, T, 3, 9}, {4, T, 4, 10}, {5, T, 5, 11}, {6, T, 6, 12}}};

std::span<const ValueSource> SourcesOf(const Text& model)
{
    if (model == ModelHumidity)
        return HumiditySources;
    if (model == ModelTwoSensor)
        return TwoSensorSources;
    if (model == ModelFourSensor)
        return FourSensorSources;
    if (model == ModelSixSensor)
        return SixSensorSources;
    return {};
}

}  // namespace

std::optional<double> SensorNumber(const Text& valueText, const QLocale& locale)
{
    QString text = DisplayText(valueText).trimmed();
    const QString separator = locale.decimalPoint();
    if (separator != QLatin1String("."))
        text.replace(separator, QLatin1String("."));
    // Only a sign, digits and one point: a group separator, an exponent or
    // "inf" in a reply is not a reading.
    int digits = 0;
    int points = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isDigit() && c.unicode() < 128)
            ++digits;
        else if (c == u'.')
            ++points;
        else if (!(i == 0 && (c == u'-' || c == u'+')))
            return std::nullopt;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::vector<SensorValue> SensorValues(const Text& model, const ReadingSlots& readings, const QLocale& locale)
{
    std::vector<SensorValue> values;
    int position = 0;
    for (const ValueSource& source : SourcesOf(model)) {
        SensorValue value;
        value.position = ++position;
        value.sensor = source.sensor;
        value.kind = source.kind;
        value.name = readings[static_cast<std::size_t>(source.nameSlot)];
        value.valueText = readings[static_cast<std::size_t>(source.valueSlot)];
        value.value = SensorNumber(value.valueText, locale);
        values.push_back(std::move(value));
    }
    return values;
}
