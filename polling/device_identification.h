#pragma once

#include "core/monitor_state.h"
#include "core/value_query.h"

#include <array>

struct ModelMarker {
    const char* marker;   // searched case-sensitively anywhere in the description
    const char* model;    // the model name it sets
};

// In search order: the first marker found anywhere in the description
// decides the model. The humidity model has no dot form.
inline constexpr std::array<ModelMarker, 7> ModelMarkers{{
    {"<Dravon5-2>", "Dravon5-2"},
    {"<Dravon5.2>", "Dravon5-2"},
    {"<Dravon5-RH>", "Dravon5-RH"},
    {"<Dravon5-4>", "Dravon5-4"},
    {"<Dravon5.4>", "Dravon5-4"},
    {"<Dravon5-6>", "Dravon5-6"},
    {"<Dravon5.6>", "Dravon5-6"},
}};

inline const QByteArray NameOid = "1.3.6.1.2.1.1.5.0";
inline const QByteArray DescriptionOid = "1.3.6.1.2.1.1.1.0";
inline const QByteArray ObjectIdOid = "1.3.6.1.2.1.1.2.0";

// The model name of the first marker found, or the description unchanged.
Text ModelFromDescription(const Text& description);

// "old" when the identifier holds "17095" anywhere, else "new" when it holds
// "43007" anywhere, else the identifier unchanged.
Text GenerationFromObjectId(const Text& objectId);

// Whether the text is one of the four model names the monitor can read.
bool IsKnownModel(const Text& model);

// Sets DeviceModel and MibGeneration of the device from the answers to its
// description and object identifier, and remembers a recognition for the
// rest of the run. An answer that gave no value ("---") is stood in for by
// what the device was last recognised as, so a lost datagram does not make
// a known thermometer unreadable; the remembered generation stands in only
// for the same model. A description with another marker replaces what was
// remembered (the device was swapped); one without any marker makes the
// device unknown again.
void RecogniseDevice(MonitorState& state, int device, const Text& description, const Text& objectId);

// The model and generation a turn that failed with an error is finished
// with: what the device was last recognised as, or "---" for both.
void FallBackToRecognised(MonitorState& state, int device);

// Asks the device being polled for its name (into slot 0), description and
// object identifier, always all three and in this order, and sets
// DeviceModel and MibGeneration (RecogniseDevice). The device has answered
// when slot 0 is not "---".
void IdentifyDevice(MonitorState& state, ValueQuery& query, ReadingSlots& readings);
