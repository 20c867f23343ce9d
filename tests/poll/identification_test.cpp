/*
 * Checks how the answers about a device's description and object identifier become the model and
 * generation it is read and logged with. One table serves twice: directly on RecogniseDevice, then
 * through a whole poll, where the scripted queries also check which requests go out. Further tests
 * cover the conversion of port texts and what a device is remembered as when later answers are
 * missing. That memory is a DeviceIdentity which RecogniseDevice reads and updates, so the order
 * of calls on one object matters. In the engine tests the devices are set first, then the expected
 * exchanges, and only then is the poll run.
 */
#include "polling/device_identification.h"
#include "polling/device_models.h"
#include "poll_fakes.h"

#include <gtest/gtest.h>

namespace {

// The port is text, as the engine takes it, while the expected exchanges carry it as a number.
// Ask's default of 1161 has to stay equal to this text.
const DeviceAddress Address{"10.0.0.7", "public", "1161"};

Exchange Ask(const QByteArray& oid, const Text& reply, int port = 1161)
{
    return MakeExchange(Address.host, Address.community, port, QueryKind::Text, oid, reply);
}

// The first three fields are a device's answers, the last two what must come of them. The name
// plays no part in the recognition; it decides whether the device counts as answering.
struct IdentificationCase {
    const char* label;
    Text name;
    Text description;
    Text objectId;
    Text model;
    Text generation;
};

// Markers are tried in a fixed order, two sensors, humidity, four, six, wherever they stand in the
// text: "<Dravon5-6> <Dravon5-2>" gives Dravon5-2. With no marker the description itself becomes
// the model. The generation is a plain search for digits, 17095 before 43007, so
// "1.3.6.1.4.1.9.1170951" is old because 1170951 contains 17095. An identifier with neither number
// is passed on unchanged.
const IdentificationCase IdentificationCases[] = {
    {"two-sensor marker", "lab", "Dravon5 <Dravon5-2> fw 1.2", "1.3.6.1.4.1.43007.1", "Dravon5-2", "new"},
    {"two-sensor dot form", "lab", "<Dravon5.2>", "1.3.6.1.4.1.17095", "Dravon5-2", "old"},
    {"humidity marker", "lab", "x<Dravon5-RH>y", "1.3.6.1.4.1.43007", "Dravon5-RH", "new"},
    {"humidity has no dot form", "lab", "<Dravon5.RH>", "1.3.6.1.4.1.43007", "<Dravon5.RH>", "new"},
    {"four-sensor marker", "lab", "<Dravon5-4>", "1.3.6.1.4.1.17095.1", "Dravon5-4", "old"},
    {"four-sensor dot form", "lab", "<Dravon5.4>", "1.3.6.1.4.1.17095.1", "Dravon5-4", "old"},
    {"six-sensor marker", "lab", "<Dravon5-6>", "1.3.6.1.4.1.43007.2", "Dravon5-6", "new"},
    {"six-sensor dot form", "lab", "<Dravon5.6>", "1.3.6.1.4.1.43007.2", "Dravon5-6", "new"},
    {"two-sensor marker wins though later in the text", "lab", "<Dravon5-6> <Dravon5-2>", "---", "Dravon5-2", "---"},
    {"dot form of two wins over the others", "lab", "<Dravon5-4><Dravon5.2>", "---", "Dravon5-2", "---"},
    {"humidity wins over four", "lab", "<Dravon5-4> <Dravon5-RH>", "---", "Dravon5-RH", "---"},
    {"four dot form wins over six", "lab", "<Dravon5-6><Dravon5.4>", "---", "Dravon5-4", "---"},
    {"marker in other letter case", "lab", "<dravon5-4>", "---", "<dravon5-4>", "---"},
    {"model name without brackets stays as it is", "lab", "Dravon5-4", "---", "Dravon5-4", "---"},
    {"other description kept byte for byte", "lab", "M\xE9r\xF5 <Dravon5>", "1.3.6.1.4.1.9.1", "M\xE9r\xF5 <Dravon5>",
     "1.3.6.1.4.1.9.1"},
    {"description without value", "lab", "---", "1.3.6.1.4.1.43007", "---", "new"},
    {"both enterprise numbers: old wins", "lab", "<Dravon5-2>", "1.3.6.1.4.1.43007.17095", "Dravon5-2", "old"},
    {"enterprise digits anywhere", "lab", "<Dravon5-2>", "1.3.6.1.4.1.9.1170951", "Dravon5-2", "old"},
    {"new digits anywhere", "lab", "<Dravon5-2>", "1.3.6.1.4.1.9.430070", "Dravon5-2", "new"},
    {"silent device is still asked for all three", "---", "<Dravon5-4>", "1.3.6.1.4.1.17095", "Dravon5-4", "old"},
    {"nothing answers", "---", "---", "---", "---", "---"},
};

TEST(Identification, DescriptionAndObjectIdentifierGiveModelAndGeneration)
{
    for (const IdentificationCase& row : IdentificationCases) {
        SCOPED_TRACE(row.label);
        // Each row is a device never recognised before.
        DeviceIdentity known;
        EXPECT_EQ((DeviceIdentity{row.model, row.generation}), RecogniseDevice(known, row.description, row.objectId));
        // The two helpers are compared only for answers that have a value. Standing in for a
        // missing answer is the part of RecogniseDevice, which has the memory for it.
        if (row.description != NoValue) {
            EXPECT_EQ(row.model, ModelFromDescription(row.description));
        }
        if (row.objectId != NoValue) {
            EXPECT_EQ(row.generation, GenerationFromObjectId(row.objectId));
        }
    }
}

// A turn asks name, description and object identifier, one after another,
// at the device's own address, whatever the answers; the record carries
// the name and what the device was recognised as.
TEST(Identification, EveryTurnAsksTheThreeAndItsRecordCarriesWhatTheyGave)
{
    for (const IdentificationCase& row : IdentificationCases) {
        SCOPED_TRACE(row.label);
        EngineRig rig;
        rig.engine.setDevices({Address});
        // The three questions are expected in every row, even when the name has no value, so a
        // silent name must not cut the identification short.
        rig.queries.expect(0, Ask(NameOid, row.name));
        rig.queries.expect(0, Ask(DescriptionOid, row.description));
        rig.queries.expect(0, Ask(ObjectIdOid, row.objectId));
        // The name alone decides this. The row with a silent name and "<Dravon5-4>" is recognised
        // as a four-sensor model, yet its turn counts as unanswered and no sensor is asked.
        const bool answered = row.name != NoValue;
        std::size_t readout = 0;
        // Sensors are read only from a known model that answered, and the list depends on the
        // generation as well. For a description such as "Linux" there would be no model, leaving
        // the three identification requests.
        if (const DeviceModel* model = FindModel(row.model); model && answered) {
            for (const SensorEntry& entry : model->readout(row.generation))
                rig.queries.expect(0, MakeExchange(Address.host, Address.community, 1161, entry.kind, entry.oid, "1"));
            readout = model->readout(row.generation).size();
        }

        ASSERT_TRUE(rig.poll());

        // The two checks work together: no expected exchange was left over, and the total is the
        // three questions plus the readout, so nothing extra was sent either.
        EXPECT_EQ(0u, rig.queries.unused());
        EXPECT_EQ(int(3 + readout), rig.queries.sent());
        ASSERT_EQ(1u, rig.log.records.size());
        const DeviceTurn& turn = rig.log.records[0];
        EXPECT_EQ(answered, turn.answered);
        EXPECT_EQ(row.name, turn.readings[0]);
        EXPECT_EQ(row.model, turn.model);
        EXPECT_EQ(row.generation, turn.generation);
        EXPECT_EQ(Address.host, turn.host);
        EXPECT_TRUE(rig.watch.errors.empty());
    }
}

// Port texts are converted as the port field always was: a hexadecimal
// form and a leading blank are numbers.
TEST(Identification, PortTextIsConvertedForTheRequests)
{
    // The dollar sign marks hexadecimal: $A1 is 10 x 16 + 1 = 161.
    const std::vector<std::pair<Text, int>> ports{{"$A1", 161}, {" 16100", 16100}, {"1161", 1161}};
    for (const auto& [text, port] : ports) {
        SCOPED_TRACE(text.constData());
        EngineRig rig;
        rig.engine.setDevices({DeviceAddress{Address.host, Address.community, text}});
        // With no value in any answer the turn ends after these three requests, so the port is the
        // only thing that differs between the rows.
        rig.queries.expect(0, Ask(NameOid, NoValue, port));
        rig.queries.expect(0, Ask(DescriptionOid, NoValue, port));
        rig.queries.expect(0, Ask(ObjectIdOid, NoValue, port));

        ASSERT_TRUE(rig.poll());

        EXPECT_EQ(0u, rig.queries.unused());
        EXPECT_TRUE(rig.watch.errors.empty());
    }
}

struct BadPortCase {
    const char* label;
    Text port;
    QString shown;
};

// A trailing blank is refused although a leading one is accepted. The last number is 2^32 + 161:
// cut down to 32 bits it would pass for the usual port 161, so the conversion has to notice the
// overflow.
const BadPortCase BadPorts[] = {
    {"letters", "abc", "'abc' is not a valid integer value."},
    {"trailing blank", "161 ", "'161 ' is not a valid integer value."},
    {"empty", "", "'' is not a valid integer value."},
    {"beyond 32 bits", "4294967457", "'4294967457' is not a valid integer value."},
};

// Only that device fails, and nothing is sent to it: it is shown and logged
// as a device that did not answer, and its error is told.
TEST(Identification, BadPortFailsBeforeAnythingIsSent)
{
    for (const BadPortCase& row : BadPorts) {
        SCOPED_TRACE(row.label);
        EngineRig rig;
        rig.engine.setDevices({DeviceAddress{Address.host, Address.community, row.port}});

        // The poll itself still succeeds; the bad port is an error of the one device.
        ASSERT_TRUE(rig.poll());

        EXPECT_EQ(0, rig.queries.sent());
        // Exactly one error is told, paired with the device's index in the list.
        EXPECT_EQ((std::vector<std::pair<int, QString>>{{0, row.shown}}), rig.watch.errors);
        ASSERT_EQ(1u, rig.log.records.size());
        EXPECT_FALSE(rig.log.records[0].answered);
        EXPECT_EQ(NoValue, rig.log.records[0].readings[0]);
        EXPECT_EQ(NoValue, rig.log.records[0].model);
        // The row must have been told before its text is read. Column 13 holds the state mark,
        // here the one for a failed device.
        ASSERT_EQ(1u, rig.watch.rows.count(0));
        EXPECT_EQ(" Hiba! ", rig.watch.rows[0].texts[13]);
    }
}

// What a device shows across polls: each step is one identification's
// description and identifier answers, and the model and generation it then
// polls with.
struct RecognitionStep {
    Text description;
    Text objectId;
    Text model;
    Text generation;
};

struct RecognitionCase {
    const char* label;
    std::vector<RecognitionStep> steps;
};

// Only a known model is remembered, and its generation belongs to it. In the fourth case "old"
// came with Dravon5-2, so when Dravon5-6 appears without an identifier the generation is "---" and
// not "old"; a later identifier fills in "new", which then stands in for missing answers. A
// description without a marker clears the memory, so the next step without answers gives "---" for
// both.
const RecognitionCase RecognitionCases[] = {
    {"never recognised: the answers as they are",
     {{"---", "---", "---", "---"}, {"Linux", "---", "Linux", "---"}}},
    {"a lost description: the remembered model stands in",
     {{"<Dravon5-4>", "1.3.6.1.4.1.43007.1", "Dravon5-4", "new"},
      {"---", "1.3.6.1.4.1.43007.1", "Dravon5-4", "new"},
      {"---", "---", "Dravon5-4", "new"}}},
    {"a lost identifier: the remembered generation stands in",
     {{"<Dravon5-2>", "1.3.6.1.4.1.17095", "Dravon5-2", "old"}, {"<Dravon5-2>", "---", "Dravon5-2", "old"}}},
    {"another marker replaces the model; the old generation is not carried over",
     {{"<Dravon5-2>", "1.3.6.1.4.1.17095", "Dravon5-2", "old"},
      {"<Dravon5-6>", "---", "Dravon5-6", "---"},
      {"---", "---", "Dravon5-6", "---"},
      {"<Dravon5-6>", "1.3.6.1.4.1.43007", "Dravon5-6", "new"},
      {"---", "---", "Dravon5-6", "new"}}},
    {"a description without a marker makes it unknown again",
     {{"<Dravon5-RH>", "1.3.6.1.4.1.43007", "Dravon5-RH", "new"},
      {"Linux gateway", "1.3.6.1.4.1.8072", "Linux gateway", "1.3.6.1.4.1.8072"},
      {"---", "---", "---", "---"}}},
    {"an identifier of another enterprise is what it was recognised as",
     {{"<Dravon5-4>", "1.3.6.1.4.1.9", "Dravon5-4", "1.3.6.1.4.1.9"}, {"---", "---", "Dravon5-4", "1.3.6.1.4.1.9"}}},
};

TEST(RecogniseDevice, WhatADeviceWasRecognisedAsStandsInForAnswersWithoutValue)
{
    for (const RecognitionCase& row : RecognitionCases) {
        SCOPED_TRACE(row.label);
        // One identity lives through all steps of a case, since each call leaves in it what the
        // next may fall back on. A fresh one for each step would hide the memory under test.
        DeviceIdentity known;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE("identification " + std::to_string(i + 1));
            const RecognitionStep& step = row.steps[i];
            EXPECT_EQ((DeviceIdentity{step.model, step.generation}),
                      RecogniseDevice(known, step.description, step.objectId));
        }
        // The expected fallback is the last step's identity if its model is known. Otherwise both
        // parts have no value: "Linux" was the result of its step but is not remembered.
        const RecognitionStep& last = row.steps.back();
        const bool isKnown = IsKnownModel(last.model);
        EXPECT_EQ((DeviceIdentity{isKnown ? last.model : NoValue, isKnown ? last.generation : NoValue}),
                  FallBackIdentity(known))
            << "a failed turn falls back to the same";
    }
}

// Each device remembers for itself, and keeps what it was recognised as
// when the device list is read again with it on another line.
TEST(RecogniseDevice, EachDeviceRemembersItsOwnAcrossPollsAndNewLists)
{
    EngineRig rig;
    const DeviceAddress four = TestDevice(0);
    const DeviceAddress other = TestDevice(1);
    // Scripts one device's identification with only the description given. The name stays without
    // value on purpose: the turn then counts as unanswered, and no sensor requests have to be
    // scripted even for a recognised model.
    const auto expectIdentify = [&rig](int device, const DeviceAddress& address, const Text& description) {
        const std::vector<std::pair<QByteArray, Text>> answers{
            {NameOid, NoValue}, {DescriptionOid, description}, {ObjectIdOid, NoValue}};
        for (const auto& [oid, reply] : answers)
            rig.queries.expect(device,
                               MakeExchange(address.host, address.community, 161, QueryKind::Text, oid, reply));
    };
    rig.engine.setDevices({four, other});
    expectIdentify(0, four, "<Dravon5-4>");
    expectIdentify(1, other, "Linux");
    ASSERT_TRUE(rig.poll());

    // Moved to the second line, with a new device before it: it is still the
    // four-sensor model though its description goes unanswered; the new
    // device knows nothing.
    rig.engine.setDevices({TestDevice(2), four});
    expectIdentify(0, TestDevice(2), NoValue);
    expectIdentify(1, four, NoValue);
    ASSERT_TRUE(rig.poll());

    EXPECT_EQ(0u, rig.queries.unused());
    // Two polls of two devices, in list order: records 0 and 1 are from the first poll, 2 and 3
    // from the second. The host check on record 3 makes sure that the remembered model went to the
    // device that moved.
    ASSERT_EQ(4u, rig.log.records.size());
    EXPECT_EQ("Dravon5-4", rig.log.records[0].model);
    EXPECT_EQ("Linux", rig.log.records[1].model);
    EXPECT_EQ(NoValue, rig.log.records[2].model);
    EXPECT_EQ("Dravon5-4", rig.log.records[3].model);
    EXPECT_EQ(four.host, rig.log.records[3].host);
}

}  // namespace
