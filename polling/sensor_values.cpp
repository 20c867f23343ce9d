/*
 * Turns reading slots into numbered sensor values, and value texts into numbers. TurnValues
 * follows the model's value sources in order and joins text, name and number for each; it copies
 * the numbers it is given and does not parse the texts, which is SensorNumber's separate job.
 */
#include "polling/sensor_values.h"

#include "core/text_encoding.h"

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
        // isDigit also accepts the digits of other scripts; the code limit keeps only the ASCII
        // ones.
        if (c.isDigit() && c.unicode() < 128)
            ++digits;
        else if (c == u'.')
            ++points;
        else if (!(i == 0 && (c == u'-' || c == u'+')))
            return std::nullopt;
    }
    // With a comma locale "1.234,5" has become "1.234.5" and is refused for its two points; a lone
    // "-" is refused for having no digit.
    if (digits == 0 || points > 1)
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

std::vector<SensorValue> TurnValues(const DeviceModel& model, const ReadingSlots& readings,
                                    const ReadingNumbers& numbers)
{
    std::vector<SensorValue> values;
    int sensor = 0;
    for (const ValueSource& source : model.values) {
        SensorValue value;
        value.sensor = ++sensor;
        value.kind = source.kind;
        value.name = readings[static_cast<std::size_t>(source.nameSlot)];
        value.valueText = readings[static_cast<std::size_t>(source.valueSlot)];
        value.value = numbers[static_cast<std::size_t>(source.valueSlot)];
        values.push_back(std::move(value));
    }
    return values;
}
