#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bapdb/Constants.h"
#include "manager/Manager.h"
#include "msg/Msg.h"
#include "support/TestFiles.h"

namespace BapDb {
namespace {

// Radio 0x2A version 3.0/1.0 with the catalog: function 16 (Volume) carries Volume and Balance, one byte
// each.
class MsgOnLoadedNetwork : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.Ok());
        INetwork* network = Manager.CreateNetwork(1, 0);
        ASSERT_NE(network, nullptr);
        ASSERT_EQ(network->AddSwConfig(Dir.Copy("manager/Config.xml", "cfg.xml").c_str(), nullptr), ResultOk);
        ASSERT_EQ(
            network->AddFunctionCatalog(Dir.Copy("manager/Radio_FBlock.xml", "cat.xml").c_str(), nullptr),
            ResultOk);
    }
    void TearDown() override {
        for (IMsg* msg : Made) Manager.DestroyMsg(msg);
    }
    IMsg* Make(uint32_t lsg, uint32_t fct, uint32_t op) {
        IMsg* msg = Manager.CreateMsg(1, 0, lsg, fct, op);
        Made.push_back(msg);
        return msg;
    }
    static void Feed(IMsg* msg, std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> data(bytes);
        msg->SetData(data.data(), static_cast<int32_t>(data.size()));
    }

    BapDb::Test::ScratchDir Dir;
    CManager Manager;
    std::vector<IMsg*> Made;
};

TEST_F(MsgOnLoadedNetwork, NamesAndNumbersOfTheAddressedOperation) {
    IMsg* msg = Make(0x2A, 16, 4);
    EXPECT_STREQ(msg->GetLsgName(), "Radio");
    EXPECT_STREQ(msg->GetFctName(), "Volume");
    EXPECT_STREQ(msg->GetOpName(), "Status");
    EXPECT_EQ(msg->GetNetworkKind(), 1u);
    EXPECT_EQ(msg->GetLsgId(), 0x2Au);
    EXPECT_EQ(msg->GetFctId(), 16u);
    EXPECT_EQ(msg->GetOpCode(), 4u);
    EXPECT_EQ(msg->GetFlags(), 0u);
    EXPECT_EQ(msg->GetMaxParams(), 0u);
}

TEST_F(MsgOnLoadedNetwork, OperationTheFunctionLacksDecodesNothing) {
    IMsg* msg = Make(0x2A, 16, 6);
    EXPECT_STREQ(msg->GetFctName(), "Volume");
    EXPECT_EQ(msg->GetOpName(), nullptr);
    msg->SetMaxParams(100);
    msg->SetFlags(ReportLengthErrors | SetPath);
    Feed(msg, {1, 2, 3});
    EXPECT_EQ(msg->GetParamCount(), 0u);
    EXPECT_EQ(msg->FindParamByPath(""), nullptr);
    EXPECT_EQ(msg->FindDbParam("Volume"), nullptr);
    ASSERT_NE(msg->GetParamTree(), nullptr);
    EXPECT_EQ(msg->GetParamTree()->GetChildCount(), 0u);
    EXPECT_EQ(msg->GetParamTree()->GetParam(), nullptr);
}

TEST_F(MsgOnLoadedNetwork, SetDataCopiesAndEmptyPayloadFrees) {
    IMsg* msg = Make(0x2A, 16, 4);
    uint8_t bytes[] = {5, 6, 7};
    msg->SetData(bytes, 3);
    bytes[0] = 99;
    ASSERT_EQ(msg->GetDataLength(), 3);
    EXPECT_EQ(msg->GetData()[0], 5);
    msg->SetData(bytes, 1);
    EXPECT_EQ(msg->GetDataLength(), 1);
    EXPECT_EQ(msg->GetData()[0], 99);
    const uint8_t more[] = {1, 2, 3, 4, 5, 6};
    msg->SetData(more, 6);
    EXPECT_EQ(std::memcmp(msg->GetData(), more, 6), 0);
    msg->SetData(more, 0);
    EXPECT_EQ(msg->GetDataLength(), 0);
    EXPECT_EQ(msg->GetData(), nullptr);
    msg->SetData(more, 2);
    msg->SetData(nullptr, 5);
    EXPECT_EQ(msg->GetDataLength(), 0);
    EXPECT_EQ(msg->GetData(), nullptr);
    msg->SetData(more, -1);
    EXPECT_EQ(msg->GetDataLength(), 0);
}

// A host may hand back part of the message's own payload, e.g. to drop a leading byte.
TEST_F(MsgOnLoadedNetwork, SetDataAcceptsASliceOfItsOwnPayload) {
    IMsg* msg = Make(0x2A, 16, 4);
    const uint8_t bytes[] = {5, 6, 7, 8};
    msg->SetData(bytes, 4);
    msg->SetData(msg->GetData() + 1, 3);
    ASSERT_EQ(msg->GetDataLength(), 3);
    EXPECT_EQ(msg->GetData()[0], 6);
    EXPECT_EQ(msg->GetData()[1], 7);
    EXPECT_EQ(msg->GetData()[2], 8);
    msg->SetData(msg->GetData(), 3);  // the same bytes again
    EXPECT_EQ(msg->GetData()[2], 8);
}

TEST_F(MsgOnLoadedNetwork, LimitDecidesHowManyEntries) {
    IMsg* msg = Make(0x2A, 16, 4);
    msg->SetFlags(SetNames);
    Feed(msg, {12, 0xFE, 0x33});
    EXPECT_EQ(msg->GetParamCount(), 0u);  // MaxParams 0

    msg->SetMaxParams(1);
    ASSERT_EQ(msg->GetParamCount(), 1u);
    EXPECT_STREQ(msg->GetParams()[0]->GetName(), "Volume");  // no "Bytes left" after the limit

    msg->SetMaxParams(10);
    ASSERT_EQ(msg->GetParamCount(), 3u);
    EXPECT_STREQ(msg->GetParams()[1]->GetName(), "Balance");
    IMsgParam* left = msg->GetParams()[2];
    EXPECT_EQ(left->GetKind(), EntryError);
    EXPECT_EQ(left->GetErrorCode(), ErrorBytesLeft);
    EXPECT_EQ(left->GetPosition(), 2u);
    EXPECT_EQ(left->GetByteLength(), 1u);

    Feed(msg, {12, 0xFE});  // exactly the parameters: nothing left over
    EXPECT_EQ(msg->GetParamCount(), 2u);

    msg->SetMaxParams(0x80000000u);  // negative as a signed limit
    EXPECT_EQ(msg->GetParamCount(), 0u);
}

TEST_F(MsgOnLoadedNetwork, OnlyChangedOptionsInvalidateEntries) {
    IMsg* msg = Make(0x2A, 16, 4);
    msg->SetMaxParams(10);
    msg->SetFlags(SetRawValue);
    Feed(msg, {12, 0xFE});
    ASSERT_EQ(msg->GetParamCount(), 2u);
    IMsgParam* first = msg->GetParams()[0];
    IMsgParamNode* tree = msg->GetParamTree();
    EXPECT_EQ(msg->GetParamTree(), tree);
    EXPECT_EQ(first->GetRawValue(), 12);
    EXPECT_EQ(msg->GetParams()[1]->GetRawValue(), -2);

    msg->SetFlags(SetRawValue);
    msg->SetMaxParams(10);
    EXPECT_EQ(msg->GetParams()[0], first);  // still valid: nothing changed
    EXPECT_EQ(msg->GetParamTree(), tree);

    // Without SetPath every path is empty: only the empty text finds an entry.
    EXPECT_EQ(msg->FindParamByPath("Balance"), nullptr);
    EXPECT_EQ(msg->FindParamByPath(""), first);
    EXPECT_EQ(msg->FindParamByPath(nullptr), nullptr);
    EXPECT_FALSE(first->HasValueText());

    msg->SetFlags(SetRawValue | SetPath | SetValueText);
    IMsgParam* balance = msg->FindParamByPath("Balance");
    ASSERT_NE(balance, nullptr);
    EXPECT_STREQ(balance->GetPath(), "Balance");
    EXPECT_TRUE(msg->GetParams()[0]->HasValueText());
    EXPECT_EQ(msg->FindParamByPath(""), nullptr);
}

TEST_F(MsgOnLoadedNetwork, TreeHoldsTopLevelEntriesUnderTheRoot) {
    IMsg* msg = Make(0x2A, 16, 4);
    msg->SetMaxParams(10);
    msg->SetFlags(SetNames);
    Feed(msg, {1, 2, 3});
    IMsgParamNode* root = msg->GetParamTree();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetParam(), nullptr);
    ASSERT_EQ(root->GetChildCount(), 3u);
    EXPECT_EQ(root->GetChild(0)->GetParam(), msg->GetParams()[0]);
    EXPECT_EQ(root->GetChild(3), nullptr);

    Feed(msg, {1});
    IMsgParamNode* rebuilt = msg->GetParamTree();
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->GetChildCount(), 1u);
}

TEST_F(MsgOnLoadedNetwork, FindDbParamAddressesTheOperationsParameters) {
    IMsg* msg = Make(0x2A, 16, 0);  // Set carries both parameters as well
    IDbNode* balance = msg->FindDbParam("Balance");
    ASSERT_NE(balance, nullptr);
    const char* name = nullptr;
    ASSERT_EQ(balance->GetStringAttribute(AttrName, name), AttributeAnswered);
    EXPECT_STREQ(name, "Balance");
    EXPECT_EQ(msg->FindDbParam("Nope"), nullptr);
    EXPECT_EQ(msg->FindDbParam(nullptr), nullptr);
    EXPECT_EQ(Make(0x30, 16, 4)->FindDbParam("Balance"), nullptr);
}

TEST_F(MsgOnLoadedNetwork, ParametersBehindAShortPayloadProduceNothing) {
    IMsg* msg = Make(0x2A, 16, 4);
    msg->SetMaxParams(10);
    Feed(msg, {12});
    EXPECT_EQ(msg->GetParamCount(), 1u);  // Balance lies wholly behind the payload
    msg->SetFlags(ReportLengthErrors);
    EXPECT_EQ(msg->GetParamCount(), 1u);
}

// A manager of the test's own, so that a test can destroy it while the memory and storage of a destroyed
// message wait in it for the next message.
class SpareMessages : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Dir.Ok());
        INetwork* network = Manager->CreateNetwork(1, 0);
        ASSERT_NE(network, nullptr);
        ASSERT_EQ(network->AddSwConfig(Dir.Copy("manager/Config.xml", "cfg.xml").c_str(), nullptr), ResultOk);
        ASSERT_EQ(
            network->AddFunctionCatalog(Dir.Copy("manager/Radio_FBlock.xml", "cat.xml").c_str(), nullptr),
            ResultOk);
    }
    // Decodes Volume and Balance (signed) from the payload in a message of its own, as a host keeping no
    // message does, and tells whether the entries are those of this payload: both values, and the bytes left.
    static bool DecodesInNewMessage(IManager& manager, const std::vector<uint8_t>& payload) {
        IMsg* msg = manager.CreateMsg(1, 0, 0x2A, 16, 4);
        if (!msg) return false;
        msg->SetFlags(SetNames | SetRawValue | SetPath);
        msg->SetMaxParams(10);
        msg->SetData(payload.data(), static_cast<int32_t>(payload.size()));
        const uint64_t expected = payload.size() > 2 ? 3 : payload.size();
        bool right = msg->GetParamCount() == expected;
        for (uint64_t k = 0; right && k < expected && k < 2; ++k) {
            IMsgParam* entry = msg->GetParams()[k];
            const int64_t value = k == 0 ? payload[k] : static_cast<int8_t>(payload[k]);  // Balance is signed
            right = entry->GetRawValue() == value &&
                    std::strcmp(entry->GetPath(), k == 0 ? "Volume" : "Balance") == 0;
        }
        if (right && expected == 3) right = msg->GetParams()[2]->GetByteLength() == payload.size() - 2;
        manager.DestroyMsg(msg);
        return right;
    }

    BapDb::Test::ScratchDir Dir;
    std::unique_ptr<CManager> Manager{new CManager()};
};

TEST_F(SpareMessages, NextMessageDecodesAfreshInTheLastOnesMemory) {
    // Short payloads stay in the message, long ones go to the storage; one beyond a megabyte makes the
    // storage too large to keep. Each message is made where the last one was, and decodes only its own.
    const std::vector<size_t> sizes = {2, 3, 200, 1, (1u << 20) + 5, 70, 2};
    IMsg* first = Manager->CreateMsg(1, 0, 0x2A, 16, 4);
    Manager->DestroyMsg(first);
    for (size_t size : sizes) {
        std::vector<uint8_t> payload(size, 0x11);
        payload[0] = static_cast<uint8_t>(size);
        if (size > 1) payload[1] = 0xF0;
        EXPECT_TRUE(DecodesInNewMessage(*Manager, payload)) << size << " bytes";
    }
    IMsg* again = Manager->CreateMsg(1, 0, 0x2A, 16, 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->GetParamCount(), 0u);  // nothing decoded yet, though the storage is the last one's
    EXPECT_STREQ(again->GetOpName(), "Set");
    Manager->DestroyMsg(again);
}

TEST_F(SpareMessages, DestroyedManagerFreesWhatWaitsInIt) {
    // The sanitizer build's leak check is the test: the spare memory and storage go with the manager.
    ASSERT_TRUE(DecodesInNewMessage(*Manager, std::vector<uint8_t>(300, 7)));
    IMsg* kept = Manager->CreateMsg(1, 0, 0x2A, 16, 4);
    ASSERT_NE(kept, nullptr);
    Manager->DestroyMsg(kept);
    Manager.reset();
}

TEST_F(SpareMessages, TwoThreadsDecodeThroughSeparateMessagesOfOneManager) {
    // Each thread makes a message per payload: the spare memory and storage pass between the threads.
    // Long payloads on one thread, short ones on the other, so that storage of both kinds changes hands.
    constexpr int Rounds = 20000;
    int wrong[2] = {0, 0};
    auto decode = [this, &wrong](int thread) {
        for (int i = 0; i < Rounds; ++i) {
            std::vector<uint8_t> payload(thread == 0 ? 2 : 100 + i % 50, static_cast<uint8_t>(i));
            payload[1] = static_cast<uint8_t>(thread * 100 + i % 7);
            if (!DecodesInNewMessage(*Manager, payload)) ++wrong[thread];
        }
    };
    std::thread other(decode, 1);
    decode(0);
    other.join();
    EXPECT_EQ(wrong[0], 0);
    EXPECT_EQ(wrong[1], 0);
}

}  // namespace
}  // namespace BapDb
