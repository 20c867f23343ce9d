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

bool IsKnownModel(const Text& model)
{
    return model == ModelHumidity || model == ModelTwoSensor || model == ModelFourSensor || model == ModelSixSensor;
}

void RecogniseDevice(MonitorState& state, int device, const Text& description, const Text& objectId)
{
    Text& knownModel = state.RecognisedModel.at(static_cast<std::size_t>(device));
    Text& knownGeneration = state.RecognisedGeneration.at(static_cast<std::size_t>(device));

    Text model = ModelFromDescription(description);
    if (description == NoValue && !knownModel.isEmpty())
        model = knownModel;
    Text generation = GenerationFromObjectId(objectId);
    if (objectId == NoValue && !knownModel.isEmpty() && model == knownModel)
        generation = knownGeneration;

    state.DeviceModel = model;
    state.MibGeneration = generation;
    if (IsKnownModel(model)) {
        knownModel = model;
        knownGeneration = generation;
    } else if (description != NoValue) {
        knownModel.clear();
        knownGeneration.clear();
    }
}

void FallBackToRecognised(MonitorState& state, int device)
{
    const auto index = static_cast<std::size_t>(device);
    const bool known = index < state.RecognisedModel.size() && !state.RecognisedModel[index].isEmpty();
    state.DeviceModel = known ? state.RecognisedModel[index] : NoValue;
    state.MibGeneration = known ? state.RecognisedGeneration[index] : NoValue;
}

void IdentifyDevice(MonitorState& state, ValueQuery& query, ReadingSlots& readings)
{
    readings[0] = QueryDeviceText(state, query, NameOid);
    const Text description = QueryDeviceText(state, query, DescriptionOid);
    const Text objectId = QueryDeviceText(state, query, ObjectIdOid);
    RecogniseDevice(state, state.CurrentDevice, description, objectId);
}
