/*
 * Turns a device's raw answers into a model and generation, bridging missing answers with what the
 * caller remembers in known.
 */
#include "polling/device_identification.h"

#include "polling/device_models.h"

Text ModelFromDescription(const Text& description)
{
    for (const DeviceModel& model : DeviceModels())
        for (const char* marker : model.markers)
            if (description.contains(marker))
                return model.name;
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

DeviceIdentity RecogniseDevice(DeviceIdentity& known, const Text& description, const Text& objectId)
{
    const bool remembered = !known.model.isEmpty();
    DeviceIdentity identity{ModelFromDescription(description), GenerationFromObjectId(objectId)};
    if (description == NoValue && remembered)
        identity.model = known.model;
    // The model must match, so that a swapped device does not inherit the old one's generation.
    if (objectId == NoValue && remembered && identity.model == known.model)
        identity.generation = known.generation;

    // A missing description with nothing remembered leaves known as it was; a real text without a
    // marker empties it, so later missing answers are no longer filled in.
    if (IsKnownModel(identity.model))
        known = identity;
    else if (description != NoValue)
        known = DeviceIdentity{};
    return identity;
}

DeviceIdentity FallBackIdentity(const DeviceIdentity& known)
{
    if (known.model.isEmpty())
        return DeviceIdentity{NoValue, NoValue};
    return known;
}
