// Building, checking and framing the farm's messages. Field values are stored in the
// message as the thread queues carry them, which on this little-endian target is also
// the order the wire needs.
#include "tools/LightmapFarmMessages.h"

#include <bit>
#include <cstring>

// Turns farm commands into byte records and back. The Make functions write a code and its fields
// in a fixed order, and CheckWireMessage holds the matching lengths, so a changed layout must be
// changed in both. For TCP, EncodeFarmFrame puts a length before the record; CFarmFrameReader
// collects received bytes, cuts them into frames at those lengths and passes each record through
// CheckWireMessage before handing it out. FarmSecretTag computes the keyed tag that an activation
// can carry, using the SipHash function here.
static_assert(std::endian::native == std::endian::little,
              "farm messages go on the wire as the queues hold them: little-endian values");

namespace
{

// Indexed by the NODE_ constants, so the order must follow their values: 3, NODE_ACTIVATING, gives
// "connecting." with the dot.
const char* const kNodeStatusNames[] = {"disconnected", "idle",   "connecting", "connecting.",
                                        "connected",    "loading", "active",     "working"};

// Whether the message from `offset` on holds a string ending in its one zero byte,
// followed by exactly `after` bytes.
bool HasStringThen(const CThreadMessage& message, int32_t offset, int32_t after, std::string& why)
{
    const int32_t size = message.size;
    // The 1 is for the zero byte, which even an empty text has. A scene load has offset 4 and
    // after 0, so it needs at least 5 bytes.
    if (size < offset + 1 + after)
    {
        why = "too short for its text";
        return false;
    }
    const int32_t end = size - after; // one past the zero byte
    // The search ends before the trailing fields, since a zero byte inside a number there must not
    // count as the text's end.
    const void* zero = std::memchr(message.payload + offset, 0, size_t(end - offset));
    if (zero == nullptr)
    {
        why = "text without its ending zero";
        return false;
    }
    // memchr finds the first zero; if that is not the last byte of the text's area, something
    // follows the string.
    if (static_cast<const uint8_t*>(zero) != message.payload + end - 1)
    {
        why = "bytes after the text";
        return false;
    }
    return true;
}

uint32_t ReadWord(const uint8_t* bytes)
{
    uint32_t value = 0;
    // Copied rather than read through a cast pointer, because fields behind a text can start at an
    // address that is not a multiple of four.
    std::memcpy(&value, bytes, sizeof(value));
    return value;
}

// SipHash-2-4 of `data` under the 128-bit key (k0, k1).
uint64_t SipHash(uint64_t k0, uint64_t k1, const uint8_t* data, size_t size)
{
    uint64_t v0 = 0x736f6d6570736575ull ^ k0;
    uint64_t v1 = 0x646f72616e646f6dull ^ k1;
    uint64_t v2 = 0x6c7967656e657261ull ^ k0;
    uint64_t v3 = 0x7465646279746573ull ^ k1;
    const auto round = [&]
    {
        // One mixing round over the four state words. Each step uses results of the steps before
        // it, so their order is part of the hash.
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    };
    const size_t whole = size - size % 8;
    for (size_t at = 0; at < whole; at += 8)
    {
        uint64_t word = 0;
        std::memcpy(&word, data + at, 8);
        v3 ^= word;
        round();
        round();
        v0 ^= word;
    }
    // The last word holds the 0 to 7 leftover bytes from the bottom up and the low byte of the
    // size on top. With 11 bytes, one whole word was taken above, three bytes fill bits 0 to 23
    // and the value 11 sits in bits 56 to 63.
    uint64_t last = uint64_t(size & 0xFF) << 56;
    for (size_t i = 0; i < size % 8; ++i)
        last |= uint64_t(data[whole + i]) << (8 * i);
    v3 ^= last;
    round();
    round();
    v0 ^= last;
    v2 ^= 0xFF;
    round();
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
}

} // namespace

const char* FarmNodeStatusName(int32_t status)
{
    if (status < 0 || status >= int32_t(sizeof(kNodeStatusNames) / sizeof(kNodeStatusNames[0])))
        return "?";
    return kNodeStatusNames[status];
}

void MakeLoadSceneMessage(CThreadMessage& message, const char* sceneName)
{
    message.SetCode(LOAD_SCENE);
    message.AddText(sceneName);
}

void MakeObjectTaskMessage(CThreadMessage& message, int32_t task, int32_t objectId)
{
    message.SetCode(NEW_TASK_OBJECT);
    message.AddInt(task);
    message.AddInt(objectId);
}

void MakeTileTaskMessage(CThreadMessage& message, int32_t task, int32_t tileX, int32_t tileZ)
{
    message.SetCode(NEW_TASK_TILE);
    message.AddInt(task);
    message.AddInt(tileX);
    message.AddInt(tileZ);
}

void MakeFinishedMessage(CThreadMessage& message, int32_t node, int32_t command, int32_t value)
{
    // Code and three fields make the 16 bytes CheckWireMessage expects. The command field tells
    // the receiver which request is being answered.
    message.SetCode(NC2_FINISHED);
    message.AddInt(node);
    message.AddInt(command);
    message.AddInt(value);
}

void MakeConnectMessage(CThreadMessage& message, int32_t port)
{
    // Meant for a thread queue: CheckWireMessage refuses this code when it comes from another
    // computer.
    message.SetCode(NC2_CONNECT);
    message.AddInt(port);
}

void MakeConnectedMessage(CThreadMessage& message, int32_t result, int32_t node)
{
    message.SetCode(NC2_CONNECTED);
    message.AddInt(result);
    message.AddInt(node);
}

void MakeSendResultMessage(CThreadMessage& message, int32_t result, int32_t node)
{
    message.SetCode(NC2_SEND_RESULT);
    message.AddInt(result);
    message.AddInt(node);
}

void MakeListenMessage(CThreadMessage& message, int32_t port)
{
    message.SetCode(NC2_LISTEN);
    message.AddInt(port);
}

void MakeConnectionLostMessage(CThreadMessage& message, uint32_t peerAddress)
{
    message.SetCode(NC2_CONNECTION_LOST);
    // The cast keeps all 32 bits, so the reader gets the address back by casting to uint32_t.
    message.AddInt(int32_t(peerAddress));
}

void MakeServerStatusMessage(CThreadMessage& message, int32_t node)
{
    message.SetCode(NC2_STATUS);
    message.AddInt(node);
}

void MakeAgentStatusMessage(CThreadMessage& message, int32_t node, float progress, int32_t priorityClass)
{
    message.SetCode(NC2_STATUS);
    message.AddInt(node);
    message.AddFloat(progress);
    message.AddInt(priorityClass);
}

void MakeActivateMessage(CThreadMessage& message, const char* serverHost, int32_t node)
{
    message.SetCode(NC2_ACTIVATE);
    // The node index must follow the name whole: a name that would not leave room for it
    // is cut.
    message.AddText(serverHost, kFarmMaxMessage - 4 - 1 - 4);
    message.AddInt(node);
}

void MakeActivateMessage(CThreadMessage& message, const char* serverHost, int32_t node, uint32_t nonce,
                         uint32_t tag)
{
    message.SetCode(NC2_ACTIVATE);
    // Room is kept for the code, the zero byte and three fields: 512 - 4 - 1 - 12 leaves 495 bytes
    // for the name.
    message.AddText(serverHost, kFarmMaxMessage - 4 - 1 - 12);
    message.AddInt(node);
    message.AddInt(int32_t(nonce));
    message.AddInt(int32_t(tag));
}

void MakeResyncMessage(CThreadMessage& message)
{
    message.SetCode(NC2_RESYNC);
}

bool MakeSendRequest(CThreadMessage& request, const CThreadMessage& payload)
{
    // Below 4 bytes there is not even a code. At the upper limit the request is 4 + 4 + 503 = 511
    // bytes. The test comes before the request is touched.
    if (payload.size < 4 || payload.size > kFarmMaxSendable)
        return false;
    // This starts the request afresh, so request and payload must be two different messages.
    request.SetCode(NC2_SEND);
    request.AddInt(payload.size);
    for (int32_t i = 0; i < payload.size; ++i)
        request.AddByte(payload.payload[i]);
    return true;
}

bool CheckWireMessage(const CThreadMessage& message, std::string& why)
{
    const int32_t size = message.size;
    // Has to come first: reading the code below needs four bytes.
    if (size < 4 || size > kFarmMaxMessage)
    {
        why = "length " + std::to_string(size) + " outside 4 to 512";
        return false;
    }
    const int32_t code = int32_t(ReadWord(message.payload));
    // Set by the codes with one fixed length, which share the comparison at the end; the others
    // return from their own case.
    int32_t expected = -1;
    switch (code)
    {
    case LOAD_SCENE:
        if (!HasStringThen(message, 4, 0, why))
            return false;
        // Five bytes are the code and the zero byte alone.
        if (size == 5)
        {
            why = "empty scene name";
            return false;
        }
        return true;
    case NEW_TASK_OBJECT:
        expected = 12;
        break;
    case NEW_TASK_TILE:
    case NC2_FINISHED:
        expected = 16;
        break;
    case NC2_STATUS:
        // The server's status has 8 bytes, an agent's 16 with progress and priority class.
        if (size != 8 && size != 16)
        {
            why = "status of " + std::to_string(size) + " bytes";
            return false;
        }
        return true;
    case NC2_ACTIVATE:
    {
        // The short form ends in the node index, the long one in index, nonce and tag;
        // which one it is follows from where the name's zero byte sits.
        const void* zero = size > 4 ? std::memchr(message.payload + 4, 0, size_t(size - 4)) : nullptr;
        if (zero == nullptr)
        {
            why = "activation without its host name";
            return false;
        }
        // Counts the bytes behind the zero byte. For a name of 4 letters the zero is at index 8: a
        // message of 13 bytes gives 4, the short form, and one of 21 gives 12, the long form.
        const int32_t after = size - int32_t(static_cast<const uint8_t*>(zero) - message.payload) - 1;
        if (after != 4 && after != 12)
        {
            why = "activation with " + std::to_string(after) + " bytes after the host name";
            return false;
        }
        if (zero == message.payload + 4)
        {
            why = "activation with an empty host name";
            return false;
        }
        return true;
    }
    case NC2_RESYNC:
        expected = 4;
        break;
    default:
        why = "code " + std::to_string(code) + " is not sent between computers";
        return false;
    }
    if (size != expected)
    {
        why = "code " + std::to_string(code) + " with " + std::to_string(size) + " bytes instead of " +
              std::to_string(expected);
        return false;
    }
    return true;
}

bool ReadActivateMessage(const CThreadMessage& message, FarmActivation& activation)
{
    std::string why;
    // The check guarantees a zero byte after the name and 4 or 12 bytes behind it, so the reads
    // below stay inside the message.
    if (!CheckWireMessage(message, why) || ReadWord(message.payload) != uint32_t(NC2_ACTIVATE))
        return false;
    const char* host = reinterpret_cast<const char*>(message.payload + 4);
    const size_t length = strnlen(host, size_t(message.size - 4));
    activation.serverHost.assign(host, length);
    const uint8_t* fields = message.payload + 4 + length + 1;
    activation.node = int32_t(ReadWord(fields));
    activation.hasTag = message.payload + message.size - fields == 12;
    activation.nonce = activation.hasTag ? ReadWord(fields + 4) : 0;
    activation.tag = activation.hasTag ? ReadWord(fields + 8) : 0;
    return true;
}

bool EncodeFarmFrame(const uint8_t* payload, int32_t size, std::vector<uint8_t>& frame)
{
    // Cleared before the tests, so a refused message leaves an empty frame and not the previous
    // one.
    frame.clear();
    if (payload == nullptr || size < 4 || size > kFarmMaxMessage)
        return false;
    frame.resize(4 + size_t(size));
    const uint32_t length = uint32_t(size);
    // Low byte first: a length of 300, or 0x012C, goes out as 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        frame[size_t(i)] = uint8_t(length >> (8 * i));
    std::memcpy(frame.data() + 4, payload, size_t(size));
    return true;
}

bool EncodeFarmFrame(const CThreadMessage& message, std::vector<uint8_t>& frame)
{
    return EncodeFarmFrame(message.payload, message.size, frame);
}

void CFarmFrameReader::Append(const uint8_t* bytes, size_t count)
{
    if (count == 0)
        return;
    // What was consumed goes before the buffer grows, so it never holds more than one
    // partial frame besides the new bytes.
    if (m_start > 0)
    {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + std::ptrdiff_t(m_start));
        m_start = 0;
    }
    m_bytes.insert(m_bytes.end(), bytes, bytes + count);
}

CFarmFrameReader::Result CFarmFrameReader::Next(CThreadMessage& message, std::string& why)
{
    const size_t available = m_bytes.size() - m_start;
    if (available < 4)
        return Result::NeedMore;
    const uint8_t* head = m_bytes.data() + m_start;
    // A length with its top bit set turns negative here and is caught by the lower bound below.
    const int32_t length = int32_t(uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 |
                                   uint32_t(head[3]) << 24);
    if (length < 4 || length > kFarmMaxMessage)
    {
        why = "frame length " + std::to_string(length) + " outside 4 to 512";
        // After a wrong length there is no telling where the next frame starts, so the rest of the
        // buffer goes too.
        Clear();
        return Result::Bad;
    }
    // m_start has not moved, so the next call reads the same length again once more bytes are in.
    if (available < 4 + size_t(length))
        return Result::NeedMore;
    // The zero code is a placeholder; the copy below overwrites it with the frame's own code.
    message.SetCode(0);
    std::memcpy(message.payload, head + 4, size_t(length));
    message.size = length;
    message.readPosition = 0;
    // Consuming a frame just moves m_start. When one receive brought several frames, repeated
    // calls return them one by one.
    m_start += 4 + size_t(length);
    if (m_start == m_bytes.size())
    {
        m_bytes.clear();
        m_start = 0;
    }
    // By now the message has been overwritten, so on Bad its contents must not be used. Frames
    // queued behind it are lost as well.
    if (!CheckWireMessage(message, why))
    {
        Clear();
        return Result::Bad;
    }
    return Result::Message;
}

void CFarmFrameReader::Clear()
{
    m_bytes.clear();
    m_start = 0;
}

uint32_t FarmSecretTag(const std::string& secret, const char* purpose, uint32_t nonce, int32_t node,
                       const char* text)
{
    const auto* secretBytes = reinterpret_cast<const uint8_t*>(secret.data());
    // Two hashes of the secret under different fixed keys give the 128-bit key, so a secret can
    // have any length. Both ends must use the same four constants, or their tags differ.
    const uint64_t k0 = SipHash(0x0706050403020100ull, 0x0F0E0D0C0B0A0908ull, secretBytes, secret.size());
    const uint64_t k1 = SipHash(0x1716151413121110ull, 0x1F1E1D1C1B1A1918ull, secretBytes, secret.size());
    std::vector<uint8_t> data;
    const auto addText = [&](const char* value)
    {
        const char* safe = value ? value : "";
        // The zero byte is hashed too and marks where the text ends. A null text counts as an
        // empty one.
        data.insert(data.end(), safe, safe + std::strlen(safe) + 1);
    };
    const auto addWord = [&](uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            data.push_back(uint8_t(value >> (8 * i)));
    };
    // Both ends must feed the fields in this order. The purpose comes first, so "activate" and
    // "ack" hash different data for the same nonce and node. Purpose "activate" with a text of 4
    // letters makes 9 + 4 + 4 + 5 = 22 bytes.
    addText(purpose);
    addWord(nonce);
    addWord(uint32_t(node));
    addText(text);
    return uint32_t(SipHash(k0, k1, data.data(), data.size()));
}
