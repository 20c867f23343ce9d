#include "polling/device_identification.h"

#include "polling/device_models.h"
#include "polling/device_query.h"

Text ModelFromDescription(const Text& description)
{
    for (const ModelMarker& entry : ModelMarkers)
        if (description.contains(entry.marker))
            return entry.model;
    return description;
}

Text GenerationFromObjectId(const Text& objectId)
{
    if (objectId.contains("17095"))
        return GenerationOld;
    if (objectId.contains("43007"))
        return GenerationNew;
    return objectId;
}

void IdentifyDevice(MonitorState& state, ValueQuery& query, ReadingSlots& readings)
{
    readings[0] = QueryDeviceText(state, query, NameOid);
    state.DeviceModel = ModelFromDescription(QueryDeviceText(state, query, DescriptionOid));
    state.MibGeneration = GenerationFromObjectId(QueryDeviceText(state, query, ObjectIdOid));
}
