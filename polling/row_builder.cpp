/*
 * Turns a device's reading slots into finished grid rows without touching a grid. ReadingRow and
 * FailureRow look the model up with FindModel and hand a layout to Laid, which joins slots and
 * fixed texts into cells of one style. For a known model FailureRow also overwrites the caller's
 * slots with placeholders, so the caller finds them there afterwards.
 */
#include "polling/row_builder.h"

#include "polling/device_models.h"

namespace {

GridRow Laid(const RowLayout& layout, const ReadingSlots& readings, CellStyle style)
{
    GridRow row;
    for (std::size_t column = 0; column < GridColumns; ++column) {
        const CellSource& source = layout[column];
        // The negative slot must be tested before the cast, which would turn -1 into a huge index.
        row.texts[column] =
            source.slot < 0 ? Text(source.text) : readings[static_cast<std::size_t>(source.slot)] + source.text;
        row.styles[column] = style;
    }
    return row;
}

} // namespace

std::optional<GridRow> ReadingRow(const Text& model, const ReadingSlots& readings)
{
    if (const DeviceModel* known = FindModel(model))
        return Laid(known->readingRow, readings, CellStyles::Normal);
    if (model == NoValue)
        return std::nullopt;
    return Laid(NotThermometerRow, readings, CellStyles::Normal);
}

void FillPlaceholders(const Text& model, ReadingSlots& readings)
{
    const DeviceModel* known = FindModel(model);
    if (!known)
        return;
    // Index i lands in slot i + 1, so slot 0 keeps the device name that FailureRow tests
    // afterwards.
    for (std::size_t i = 0; i < known->placeholders.size(); ++i)
        readings[i + 1] = known->placeholders[i];
}

std::optional<GridRow> FailureRow(const Text& model, ReadingSlots& readings, const Text& host)
{
    std::optional<GridRow> row;
    if (const DeviceModel* known = FindModel(model)) {
        FillPlaceholders(model, readings);
        row = Laid(known->failureRow, readings, CellStyles::Failed);
    } else if (model == NoValue) {
        row = Laid(SilentUnknownRow, readings, CellStyles::Failed);
    }
    // The name cell says "---" or nothing: the host tells which device it is.
    if (row && (readings[0].isEmpty() || readings[0] == NoValue))
        row->texts[0] = host;
    return row;
}

GridRow HeadingRow(const std::array<Text, GridColumns>& captions)
{
    GridRow row;
    row.texts = captions;
    row.styles.fill(CellStyles::Heading);
    return row;
}
