#include "polling/row_builder.h"

#include "polling/device_models.h"

namespace {

GridRow Laid(const RowLayout& layout, const ReadingSlots& readings, CellStyle style)
{
    GridRow row;
    for (std::size_t column = 0; column < GridColumns; ++column) {
        const CellSource& source = layout[column];
        row.texts[column] =
            source.slot < 0 ? Text(source.text) : readings[static_cast<std::size_t>(source.slot)] + source.text;
        row.styles[column] = style;
    }
    return row;
}

} // namespace

std::optional<GridRow> ReadingRow(const Text& model, const ReadingSlots& readings)
{
    const DeviceModel* known = FindModel(model);
    if (!known)
        return std::nullopt;
    return Laid(known->readingRow, readings, CellStyles::Normal);
}

void FillPlaceholders(const Text& model, ReadingSlots& readings)
{
    const DeviceModel* known = FindModel(model);
    if (!known)
        return;
    for (std::size_t i = 0; i < known->placeholders.size(); ++i)
        readings[i + 1] = known->placeholders[i];
}

std::optional<GridRow> FailureRow(const Text& model, ReadingSlots& readings)
{
    if (const DeviceModel* known = FindModel(model)) {
        FillPlaceholders(model, readings);
        return Laid(known->failureRow, readings, CellStyles::Failed);
    }
    if (model == NoValue)
        return Laid(SilentUnknownRow, readings, CellStyles::Failed);
    return std::nullopt;
}

GridRow HeadingRow(const std::array<Text, GridColumns>& captions)
{
    GridRow row;
    row.texts = captions;
    row.styles.fill(CellStyles::Heading);
    return row;
}
