#include "core/app_error.h"
#include "polling/device_identification.h"
#include "poll_fakes.h"

#include <gtest/gtest.h>

namespace {

const QByteArray Name = "1.3.6.1.2.1.1.5.0";
const QByteArray Description = "1.3.6.1.2.1.1.1.0";
const QByteArray ObjectId = "1.3.6.1.2.1.1.2.0";

class IdentifyDeviceTest : public ::testing::Test {
protected:
    IdentifyDeviceTest()
    {
        state.CurrentDevice = 2;
        state.CurrentRow = 3;
        state.DeviceTable[HostField][2] = "10.0.0.7";
        state.DeviceTable[CommunityField][2] = "public";
        state.DeviceTable[PortField][2] = "1161";
    }

    Exchange Ask(const QByteArray& oid, const Text& reply, int port = 1161)
    {
        return MakeExchange("10.0.0.7", "public", port, QueryKind::Text, oid, reply);
    }

    MonitorState state;
    ScriptedQuery query;
    ReadingSlots readings{};
};

struct IdentificationCase {
    const char* label;
    Text name;
    Text description;
    Text objectId;
    Text model;
    Text generation;
};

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

TEST_F(IdentifyDeviceTest, DescriptionAndObjectIdentifierGiveModelAndGeneration)
{
    for (const IdentificationCase& row : IdentificationCases) {
        SCOPED_TRACE(row.label);
        state.DeviceModel = "before";
        state.MibGeneration = "before";
        // Each row is a device never recognised before.
        state.RecognisedModel.fill({});
        state.RecognisedGeneration.fill({});
        query.Expect(Ask(Name, row.name));
        query.Expect(Ask(Description, row.description));
        query.Expect(Ask(ObjectId, row.objectId));

        IdentifyDevice(state, query, readings);

        EXPECT_EQ(row.name, readings[0]);
        EXPECT_EQ(row.model, state.DeviceModel);
        EXPECT_EQ(row.generation, state.MibGeneration);
        EXPECT_EQ(0u, query.Unused());
    }
}

TEST_F(IdentifyDeviceTest, PortTextIsConvertedBeforeEveryQuery)
{
    // The port field changes while the name query waits: the next query
    // must use the new text, not a number kept from the first conversion.
    Exchange name = Ask(Name, "lab");
    name.whileWaiting = [this] { state.DeviceTable[PortField][2] = "$A1"; };
    query.Expect(std::move(name));
    Exchange description = Ask(Description, "<Dravon5-2>", 161);
    description.whileWaiting = [this] { state.DeviceTable[PortField][2] = "oops"; };
    query.Expect(std::move(description));

    try {
        IdentifyDevice(state, query, readings);
        FAIL() << "a port text that is not a number must fail";
    } catch (const AppError& error) {
        EXPECT_EQ(QStringLiteral("'oops' is not a valid integer value"), error.message());
    }
    EXPECT_EQ(0u, query.Unused());
    EXPECT_EQ(2, query.Sent());
    EXPECT_TRUE(state.RecognisedModel[2].isEmpty()) << "an identification cut short recognises nothing";
}

struct BadPortCase {
    const char* label;
    Text port;
    QString message;
};

const BadPortCase BadPorts[] = {
    {"letters", "abc", "'abc' is not a valid integer value"},
    {"trailing blank", "161 ", "'161 ' is not a valid integer value"},
    {"empty", "", "'' is not a valid integer value"},
    {"beyond 32 bits", "4294967457", "'4294967457' is not a valid integer value"},
};

TEST_F(IdentifyDeviceTest, BadPortFailsBeforeAnythingIsSent)
{
    for (const BadPortCase& row : BadPorts) {
        SCOPED_TRACE(row.label);
        state.DeviceTable[PortField][2] = row.port;
        readings[0] = "previous";
        try {
            IdentifyDevice(state, query, readings);
            ADD_FAILURE() << "no error";
        } catch (const AppError& error) {
            EXPECT_EQ(row.message, error.message());
        }
        EXPECT_EQ(0, query.Sent());
        EXPECT_EQ("previous", readings[0]);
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
        MonitorState state;
        for (std::size_t i = 0; i < row.steps.size(); ++i) {
            SCOPED_TRACE("identification " + std::to_string(i + 1));
            const RecognitionStep& step = row.steps[i];
            RecogniseDevice(state, 4, step.description, step.objectId);
            EXPECT_EQ(step.model, state.DeviceModel);
            EXPECT_EQ(step.generation, state.MibGeneration);
            EXPECT_TRUE(state.RecognisedModel[3].isEmpty()) << "another device remembers nothing";
        }
        FallBackToRecognised(state, 4);
        const RecognitionStep& last = row.steps.back();
        const bool known = last.model.startsWith("Dravon5-");
        EXPECT_EQ(known ? last.model : NoValue, state.DeviceModel) << "a failed turn falls back to the same";
        EXPECT_EQ(known ? last.generation : NoValue, state.MibGeneration);
    }
}

}  // namespace
