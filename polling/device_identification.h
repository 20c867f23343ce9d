#pragma once

#include "core/text.h"

#include <QByteArray>

inline const QByteArray NameOid = "1.3.6.1.2.1.1.5.0";
inline const QByteArray DescriptionOid = "1.3.6.1.2.1.1.1.0";
inline const QByteArray ObjectIdOid = "1.3.6.1.2.1.1.2.0";

// What a device was recognised as: one of the model names of the model
// table, or an unrecognised text (a raw description, "---"), and its MIB
// generation ("old", "new" or an unrecognised text).
struct DeviceIdentity {
    Text model;
    Text generation;

    bool operator==(const DeviceIdentity&) const = default;
};

// The model name of the first marker found in the description (markers
// are searched in the order of the model table), or the description
// unchanged.
Text ModelFromDescription(const Text& description);

// "old" when the identifier holds "17095" anywhere, else "new" when it holds
// "43007" anywhere, else the identifier unchanged.
Text GenerationFromObjectId(const Text& objectId);

// The identity of a device from its answers to the description and object
// identifier. `known` is what the device was last recognised as in this
// run (empty until then): an answer that gave no value ("---") is stood in
// for by it, so a lost datagram does not make a known thermometer
// unreadable; the remembered generation stands in only for the same model.
// A recognition updates `known`; a description with another marker
// replaces it (the device was swapped), one without any marker clears it.
DeviceIdentity RecogniseDevice(DeviceIdentity& known, const Text& description, const Text& objectId);

// The identity a turn that failed with an error is finished with: what the
// device was last recognised as, or "---" for both.
DeviceIdentity FallBackIdentity(const DeviceIdentity& known);
