// The farm's messages: lengths of every kind, the send-request limit, the frame reader
// over split, joined and broken streams, and the activation's two forms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/LightmapFarm.h"
#include "tools/LightmapFarmMessages.h"

namespace
{

// Checks the farm's messages down to the byte, without opening a socket. Makers fill a
// CThreadMessage, whose size and fields are checked directly; FrameOf, RawFrame and Join then turn
// messages into byte streams that CFarmFrameReader has to cut up again. FrameOf goes through
// EncodeFarmFrame, while RawFrame can announce a length that does not fit. Reads move a position
// inside the message, so the order of the Read calls in a test is the order of the fields on the
// wire. The last tests cover the text helpers: secret tags, status names, agent lists and scene
// names.
std::vector<uint8_t> FrameOf(const CThreadMessage& message)
{
    std::vector<uint8_t> frame;
    EXPECT_TRUE(EncodeFarmFrame(message, frame));
    return frame;
}

// The length is written as given and not compared with the body, which is how a frame can lie
// about its size. It goes out in the host's byte order, and the bodies below are written low byte
// first, so the two agree on a little-endian machine.
std::vector<uint8_t> RawFrame(int32_t length, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> frame(4);
    std::memcpy(frame.data(), &length, 4);
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

std::vector<uint8_t> Join(const std::vector<std::vector<uint8_t>>& parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

} // namespace

TEST(LightmapFarmMessagesTest, EveryMessageHasItsLength)
{
    // One message serves all the cases, so the sizes also show that a maker starts afresh: if it
    // appended, the object task would have 10 + 12 = 22 bytes and not 12.
    CThreadMessage m;
    struct Case
    {
        const char* what;
        int32_t size;
        int32_t expected;
    };
    std::vector<Case> cases;
    MakeLoadSceneMessage(m, "hills");
    // 4 bytes of code, 5 letters and the closing zero.
    cases.push_back({"LOAD_SCENE hills", m.size, 4 + 5 + 1});
    MakeObjectTaskMessage(m, 3, 77);
    cases.push_back({"NEW_TASK object", m.size, 12});
    MakeTileTaskMessage(m, 3, 1, 2);
    cases.push_back({"NEW_TASK tile", m.size, 16});
    MakeFinishedMessage(m, 1, 83, 3);
    cases.push_back({"NC2_FINISHED", m.size, 16});
    MakeConnectMessage(m, 20321);
    cases.push_back({"NC2_CONNECT", m.size, 8});
    MakeConnectedMessage(m, 1, 2);
    cases.push_back({"NC2_CONNECTED", m.size, 12});
    MakeSendResultMessage(m, 1, 2);
    cases.push_back({"NC2_SEND_RESULT", m.size, 12});
    MakeListenMessage(m, 20320);
    cases.push_back({"NC2_LISTEN", m.size, 8});
    MakeConnectionLostMessage(m, 0x0100007F);
    cases.push_back({"NC2_CONNECTION_LOST", m.size, 8});
    MakeServerStatusMessage(m, 0);
    cases.push_back({"NC2_STATUS from the server", m.size, 8});
    // A status has two forms under one code: 8 bytes from the server, 16 from an agent, which adds
    // a float and one more number.
    MakeAgentStatusMessage(m, 2, 0.5f, 0x20);
    cases.push_back({"NC2_STATUS from an agent", m.size, 16});
    MakeActivateMessage(m, "srv", 4);
    cases.push_back({"NC2_ACTIVATE", m.size, 4 + 3 + 1 + 4});
    // The tagged form puts two more numbers behind the node index, so the tail grows from 4 bytes
    // to 12.
    MakeActivateMessage(m, "srv", 4, 1, 2);
    cases.push_back({"NC2_ACTIVATE with a tag", m.size, 4 + 3 + 1 + 12});
    MakeResyncMessage(m);
    cases.push_back({"NC2_RESYNC", m.size, 4});
    for (const Case& c : cases)
        EXPECT_EQ(c.size, c.expected) << c.what;
}

TEST(LightmapFarmMessagesTest, FieldsReadBackInOrder)
{
    CThreadMessage m;
    MakeTileTaskMessage(m, 9, -3, 12);
    EXPECT_EQ(m.ReadInt(), NEW_TASK_TILE);
    EXPECT_EQ(m.ReadInt(), 9);
    // A negative tile coordinate has to come back with its sign.
    EXPECT_EQ(m.ReadInt(), -3);
    EXPECT_EQ(m.ReadInt(), 12);
    // Nothing is left after four reads, so the 16 bytes hold these four fields and no more.
    EXPECT_FALSE(m.HasMore());

    MakeAgentStatusMessage(m, 2, 0.25f, 0x4000);
    EXPECT_EQ(m.ReadInt(), NC2_STATUS);
    EXPECT_EQ(m.ReadInt(), 2);
    // 0.25 is exact in binary, so the float can be compared for equality.
    EXPECT_EQ(m.ReadFloat(), 0.25f);
    EXPECT_EQ(m.ReadInt(), 0x4000);
}

TEST(LightmapFarmMessagesTest, ALongSceneNameStillFitsASendRequest)
{
    const std::string name(300, 'a');
    CThreadMessage load;
    MakeLoadSceneMessage(load, name.c_str());
    // 4 bytes of code, 300 letters and the closing zero.
    EXPECT_EQ(load.size, 305);
    CThreadMessage request;
    ASSERT_TRUE(MakeSendRequest(request, load));
    // A send request puts 8 bytes before the message, its own code and the inner length: 8 + 305 =
    // 313.
    EXPECT_EQ(request.size, 8 + 305);
    EXPECT_EQ(request.ReadInt(), NC2_SEND);
    EXPECT_EQ(request.ReadInt(), 305);
    EXPECT_EQ(std::memcmp(request.payload + 8, load.payload, 305), 0);
}

TEST(LightmapFarmMessagesTest, MessagesOf504BytesOrMoreAreRefusedUnsent)
{
    struct Case
    {
        int32_t size;
        bool fits;
    };
    // With the 8 bytes in front, 503 makes 511 and is taken, while 504 would make 512 and is
    // refused. A size of 3 is refused because it cannot even hold the code.
    for (const Case c : {Case{4, true}, Case{503, true}, Case{504, false}, Case{512, false}, Case{3, false}})
    {
        CThreadMessage message;
        message.SetCode(LOAD_SCENE);
        // The size is set by hand, so a length can be tried without content to match.
        message.size = c.size;
        CThreadMessage request;
        // Gives the request a known size of 4, so that a refusal which had begun to write would
        // show.
        request.SetCode(0);
        EXPECT_EQ(MakeSendRequest(request, message), c.fits) << c.size;
        if (!c.fits)
        {
            EXPECT_EQ(request.size, 4) << "nothing built for " << c.size;
        }
    }
}

TEST(LightmapFarmMessagesTest, ThreeFramesInOneReceiveGiveThreeMessagesInOrder)
{
    CThreadMessage a, b, c;
    MakeLoadSceneMessage(a, "hills");
    MakeObjectTaskMessage(b, 0, 42);
    MakeTileTaskMessage(c, 1, 2, 3);
    const std::vector<uint8_t> bytes = Join({FrameOf(a), FrameOf(b), FrameOf(c)});
    CFarmFrameReader reader;
    reader.Append(bytes.data(), bytes.size());
    CThreadMessage out;
    std::string why;
    ASSERT_EQ(reader.Next(out, why), CFarmFrameReader::Result::Message);
    EXPECT_EQ(out.ReadInt(), LOAD_SCENE);
    EXPECT_STREQ(out.ReadText(), "hills");
    ASSERT_EQ(reader.Next(out, why), CFarmFrameReader::Result::Message);
    EXPECT_EQ(out.ReadInt(), NEW_TASK_OBJECT);
    EXPECT_EQ(out.ReadInt(), 0);
    EXPECT_EQ(out.ReadInt(), 42);
    ASSERT_EQ(reader.Next(out, why), CFarmFrameReader::Result::Message);
    EXPECT_EQ(out.ReadInt(), NEW_TASK_TILE);
    // Having read just the code, the position is 4: a message handed out starts at its beginning,
    // although `out` was read to its end for the message before.
    EXPECT_EQ(out.readPosition, 4);
    // An empty buffer means that more bytes are needed; it is not an error.
    EXPECT_EQ(reader.Next(out, why), CFarmFrameReader::Result::NeedMore);
    EXPECT_EQ(reader.BufferedBytes(), 0u);
}

TEST(LightmapFarmMessagesTest, AFrameSplitAtEveryByteArrivesWhole)
{
    CThreadMessage finished, status;
    MakeFinishedMessage(finished, 2, NEW_TASK_OBJECT, 17);
    MakeAgentStatusMessage(status, 2, 0.75f, 0x20);
    const std::vector<uint8_t> bytes = Join({FrameOf(finished), FrameOf(status)});
    // Both frames have 4 + 16 = 20 bytes, so the cut runs from 1 to 39. It falls inside a length,
    // inside a body and, at 20, exactly between the frames.
    for (size_t cut = 1; cut < bytes.size(); ++cut)
    {
        CFarmFrameReader reader;
        CThreadMessage out;
        std::string why;
        std::vector<int32_t> codes;
        // The reader is emptied after the first part, so it must keep an unfinished frame until
        // the second Append. A cut at 20 gives one message before it and one after; a cut at 5
        // gives both after it.
        reader.Append(bytes.data(), cut);
        while (reader.Next(out, why) == CFarmFrameReader::Result::Message)
            codes.push_back(out.ReadInt());
        reader.Append(bytes.data() + cut, bytes.size() - cut);
        while (reader.Next(out, why) == CFarmFrameReader::Result::Message)
            codes.push_back(out.ReadInt());
        EXPECT_EQ(codes, (std::vector<int32_t>{NC2_FINISHED, NC2_STATUS})) << "cut at " << cut;
        EXPECT_EQ(reader.BufferedBytes(), 0u);
    }
}

TEST(LightmapFarmMessagesTest, BrokenFramesMakeTheStreamBad)
{
    CThreadMessage good;
    MakeResyncMessage(good);
    const std::vector<uint8_t> resync = FrameOf(good);
    const std::vector<uint8_t> finishedBody = {85, 0, 0, 0, 1, 0, 0, 0, 83, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> finishedLong = finishedBody;
    // The four added bytes agree with the frame length of 20 but not with the 16 bytes of this
    // kind of message, so the length check alone would let it pass.
    finishedLong.resize(20, 0);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The bodies begin with the message code, low byte first. In the activation without index, 'h'
    // and its zero are followed by one byte where four are needed.
    const std::vector<Case> cases = {
        {"negative length", RawFrame(-8, {94, 0, 0, 0})},
        {"length below 4", RawFrame(3, {94, 0, 0})},
        {"length above one message", RawFrame(513, std::vector<uint8_t>(513, 0))},
        {"length past its message", RawFrame(20, finishedLong)},
        {"status of 12 bytes", RawFrame(12, {92, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"internal code from outside", RawFrame(8, {86, 0, 0, 0, 1, 0, 0, 0})},
        {"quit from outside", RawFrame(4, {19, 0, 0, 0})},
        {"scene name without its zero", RawFrame(7, {82, 0, 0, 0, 'a', 'b', 'c'})},
        {"bytes after the scene name", RawFrame(8, {82, 0, 0, 0, 'a', 0, 'b', 0})},
        {"empty scene name", RawFrame(5, {82, 0, 0, 0, 0})},
        {"activation without index", RawFrame(7, {93, 0, 0, 0, 'h', 0, 1})},
        {"activation with empty host", RawFrame(9, {93, 0, 0, 0, 0, 1, 0, 0, 0})},
    };
    for (const Case& c : cases)
    {
        CFarmFrameReader reader;
        // A good frame before the broken one still comes out; nothing after it does.
        std::vector<uint8_t> bytes = Join({resync, c.bytes, resync});
        reader.Append(bytes.data(), bytes.size());
        CThreadMessage out;
        std::string why;
        EXPECT_EQ(reader.Next(out, why), CFarmFrameReader::Result::Message) << c.what;
        EXPECT_EQ(reader.Next(out, why), CFarmFrameReader::Result::Bad) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        // A bad frame empties the whole buffer, the good resync behind it included, since after a
        // wrong length there is no telling where the next frame starts.
        EXPECT_EQ(reader.BufferedBytes(), 0u) << c.what;
        // The reader does not stay bad: Bad is reported once and the next call asks for bytes. The
        // caller has to act on that one result.
        EXPECT_EQ(reader.Next(out, why), CFarmFrameReader::Result::NeedMore) << c.what;
    }
}

TEST(LightmapFarmMessagesTest, TheLargestFrameIsAccepted)
{
    // 512 is the largest length taken, as 513 is refused above. It holds 4 bytes of code, 507
    // letters and the closing zero.
    std::vector<uint8_t> body(512, 'x');
    const int32_t code = LOAD_SCENE;
    std::memcpy(body.data(), &code, 4);
    // Without this zero the text would have no end inside the frame and the frame would be
    // refused.
    body.back() = 0;
    const std::vector<uint8_t> frame = RawFrame(512, body);
    CFarmFrameReader reader;
    reader.Append(frame.data(), frame.size());
    CThreadMessage out;
    std::string why;
    ASSERT_EQ(reader.Next(out, why), CFarmFrameReader::Result::Message) << why;
    EXPECT_EQ(out.size, 512);
    out.ReadInt();
    EXPECT_EQ(std::string(out.ReadText()).size(), 507u);
}

TEST(LightmapFarmMessagesTest, ActivationsReadBackInBothForms)
{
    CThreadMessage m;
    MakeActivateMessage(m, "server-pc", 3);
    FarmActivation activation;
    ASSERT_TRUE(ReadActivateMessage(m, activation));
    EXPECT_EQ(activation.serverHost, "server-pc");
    EXPECT_EQ(activation.node, 3);
    EXPECT_FALSE(activation.hasTag);

    // The same activation object is filled again, so hasTag has to be set by the read and not left
    // from before. The nonce has its top bit set and must come back unchanged as an unsigned
    // number.
    MakeActivateMessage(m, "server-pc", 5, 0xDEADBEEF, 0x12345678);
    ASSERT_TRUE(ReadActivateMessage(m, activation));
    EXPECT_EQ(activation.node, 5);
    EXPECT_TRUE(activation.hasTag);
    EXPECT_EQ(activation.nonce, 0xDEADBEEFu);
    EXPECT_EQ(activation.tag, 0x12345678u);

    // A message with another code is refused, even in a buffer that held an activation just
    // before.
    MakeResyncMessage(m);
    EXPECT_FALSE(ReadActivateMessage(m, activation));
}

TEST(LightmapFarmMessagesTest, SecretTagsDependOnEveryInput)
{
    const uint32_t base = FarmSecretTag("secret", "activate", 7, 1, "host");
    // Equal inputs must give equal tags, because the two ends work out the tag separately. The
    // lines below change one input at a time.
    EXPECT_EQ(base, FarmSecretTag("secret", "activate", 7, 1, "host"));
    EXPECT_NE(base, FarmSecretTag("secreT", "activate", 7, 1, "host"));
    EXPECT_NE(base, FarmSecretTag("secret", "ack", 7, 1, "host"));
    EXPECT_NE(base, FarmSecretTag("secret", "activate", 8, 1, "host"));
    EXPECT_NE(base, FarmSecretTag("secret", "activate", 7, 2, "host"));
    EXPECT_NE(base, FarmSecretTag("secret", "activate", 7, 1, "hosts"));
}

TEST(LightmapFarmMessagesTest, NodeStatusNames)
{
    const char* const expected[] = {"disconnected", "idle",    "connecting", "connecting.",
                                    "connected",    "loading", "active",     "working"};
    // The table is in the order of the status numbers, so 7 is "working"; numbers outside 0 to 7
    // give "?".
    for (int32_t status = 0; status < 8; ++status)
        EXPECT_STREQ(FarmNodeStatusName(status), expected[status]);
    EXPECT_STREQ(FarmNodeStatusName(8), "?");
    EXPECT_STREQ(FarmNodeStatusName(-1), "?");
}

TEST(LightmapFarmMessagesTest, AgentListsSkipOverlongNames)
{
    // 260 letters are the limit. A name of 261 is dropped whole, not cut short, and the names
    // after it are still read.
    const std::string longName(261, 'h');
    const std::string limit(260, 'k');
    const std::vector<std::string> hosts =
        ParseAgentList("alpha\r\n  beta\t10.0.0.2\n" + longName + "\n" + limit + "\n\n gamma");
    EXPECT_EQ(hosts, (std::vector<std::string>{"alpha", "beta", "10.0.0.2", limit, "gamma"}));
    EXPECT_TRUE(ParseAgentList("").empty());
    EXPECT_TRUE(ParseAgentList(" \n\t ").empty());
}

TEST(LightmapFarmMessagesTest, OnlyPlainSceneNamesAreLoaded)
{
    struct Case
    {
        const char* name;
        bool plain;
    };
    // Both slashes separate parts. Refused are an empty name, a leading separator, a drive, an
    // empty part, the parts "." and "..", a control character and a wildcard; a space is allowed.
    const Case cases[] = {
        {"hills", true},          {"scenes\\hills.scene", true}, {"a/b c", true},  {"", false},
        {"..\\secret", false},    {"a\\..\\b", false},           {"\\abs", false}, {"/etc/passwd", false},
        {"c:\\windows", false},   {"a\\\\b", false},             {"a\\.", false},  {"bad\nname", false},
        {"wild*card", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsPlainSceneName(c.name), c.plain) << c.name;
}
