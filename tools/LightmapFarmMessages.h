// The lightmap farm's message vocabulary: codes, field layouts and lengths, the node and
// task states, and the wire framing (an int32 length, little-endian, before each
// message). The same records travel between the farm and its threads through the
// thread queues and between computers over TCP.
#pragma once

#include "core/MessageQueueThread.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Message codes. Quit is the thread base's stop code.
constexpr int32_t NC2_QUIT = THREAD_MESSAGE_STOP;
// NC2_COMMAND codes: load a scene; compute an object's lightmap; compute a tile's.
constexpr int32_t LOAD_SCENE = 82;
constexpr int32_t NEW_TASK_OBJECT = 83;
constexpr int32_t NEW_TASK_TILE = 84;
constexpr int32_t NC2_FINISHED = 85;
constexpr int32_t NC2_CONNECT = 86;
constexpr int32_t NC2_CONNECTED = 87;
constexpr int32_t NC2_SEND = 88;
constexpr int32_t NC2_SEND_RESULT = 89;
constexpr int32_t NC2_LISTEN = 90;
constexpr int32_t NC2_CONNECTION_LOST = 91;
constexpr int32_t NC2_STATUS = 92;
constexpr int32_t NC2_ACTIVATE = 93;
constexpr int32_t NC2_RESYNC = 94;

// The server listens here (agents send to it); every agent listens on the next port.
constexpr int32_t kFarmServerPort = 20320;
constexpr int32_t kFarmAgentPort = 20321;

// One message: its code and fields fill at most this many bytes.
constexpr int32_t kFarmMaxMessage = CThreadMessage::kPayloadSize;
// A message to send must leave room for the send request's code and length in one
// payload: 512 - 8 - 1 would waste a byte, so the limit is 503 and 504 is refused.
constexpr int32_t kFarmMaxSendable = 503;
// What one receive takes from a socket.
constexpr int32_t kFarmReceiveChunk = 65536;

// Node status, as the farm's node table keeps and logs it.
constexpr int32_t NODE_DISCONNECTED = 0;
constexpr int32_t NODE_IDLE = 1;
constexpr int32_t NODE_CONNECTING = 2;
constexpr int32_t NODE_ACTIVATING = 3; // "connecting.": connected, activation sent
constexpr int32_t NODE_CONNECTED = 4;
constexpr int32_t NODE_LOADING = 5;
constexpr int32_t NODE_ACTIVE = 6;
constexpr int32_t NODE_WORKING = 7;
// The logged name of a status; "?" outside the table.
const char* FarmNodeStatusName(int32_t status);

// Task state and kind.
constexpr int32_t TASK_WAITING = 0;
constexpr int32_t TASK_ASSIGNED = 1;
constexpr int32_t TASK_FINISHED = 2;
constexpr int32_t TASK_KIND_TILE = 1;
constexpr int32_t TASK_KIND_OBJECT = 2;

// Builders: each starts the message afresh. Strings longer than fits are cut.
void MakeLoadSceneMessage(CThreadMessage& message, const char* sceneName);
void MakeObjectTaskMessage(CThreadMessage& message, int32_t task, int32_t objectId);
void MakeTileTaskMessage(CThreadMessage& message, int32_t task, int32_t tileX, int32_t tileZ);
void MakeFinishedMessage(CThreadMessage& message, int32_t node, int32_t command, int32_t value);
void MakeConnectMessage(CThreadMessage& message, int32_t port);
void MakeConnectedMessage(CThreadMessage& message, int32_t result, int32_t node);
void MakeSendResultMessage(CThreadMessage& message, int32_t result, int32_t node);
void MakeListenMessage(CThreadMessage& message, int32_t port);
void MakeConnectionLostMessage(CThreadMessage& message, uint32_t peerAddress);
// From the server: the node id alone (8 bytes).
void MakeServerStatusMessage(CThreadMessage& message, int32_t node);
// From an agent: also its progress and its process's priority class (16 bytes).
void MakeAgentStatusMessage(CThreadMessage& message, int32_t node, float progress, int32_t priorityClass);
// The activation carries the server's host name and the agent's node index; with a
// shared secret also a nonce and a tag proving the server knows it (8 bytes more).
void MakeActivateMessage(CThreadMessage& message, const char* serverHost, int32_t node);
void MakeActivateMessage(CThreadMessage& message, const char* serverHost, int32_t node, uint32_t nonce,
                         uint32_t tag);
void MakeResyncMessage(CThreadMessage& message);
// The request to a connection thread to send `payload`; false (nothing built) when the
// payload is longer than kFarmMaxSendable or empty.
bool MakeSendRequest(CThreadMessage& request, const CThreadMessage& payload);

// Whether a message received from another computer is one a peer may send and is laid
// out as its code requires: only the wire codes (82 to 85, 92 to 94), each with its exact
// length, strings ending in their one zero byte. `why` names what is wrong.
bool CheckWireMessage(const CThreadMessage& message, std::string& why);

// The fields of an activation: host name, node index and, in the long form, nonce and
// tag. False when the message is not a well-formed activation.
struct FarmActivation
{
    std::string serverHost;
    int32_t node = 0;
    bool hasTag = false;
    uint32_t nonce = 0;
    uint32_t tag = 0;
};
bool ReadActivateMessage(const CThreadMessage& message, FarmActivation& activation);

// Writes the frame of a message (its length, then its bytes) into `frame`, which is
// cleared first; false when the message is empty or longer than one message.
bool EncodeFarmFrame(const CThreadMessage& message, std::vector<uint8_t>& frame);
bool EncodeFarmFrame(const uint8_t* payload, int32_t size, std::vector<uint8_t>& frame);

// The receive buffer of one socket: bytes go in as they arrive, whole frames come out
// as messages. A frame split over several receives waits for its rest; a length below 4
// or above one message, or a frame whose message is not laid out as its code requires,
// makes the buffer bad: the caller drops the connection.
class CFarmFrameReader
{
public:
    enum class Result
    {
        Message,  // `message` holds the next frame's message, read position 0
        NeedMore, // no whole frame is buffered
        Bad,      // the stream is broken; `why` says how; the buffer is emptied
    };

    void Append(const uint8_t* bytes, size_t count);
    Result Next(CThreadMessage& message, std::string& why);
    void Clear();
    size_t BufferedBytes() const { return m_bytes.size() - m_start; }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_start = 0;
};

// A 32-bit keyed tag over the given words and text (SipHash-2-4 keyed by the secret's
// bytes, cut to 32 bits): the farm's proof that both ends share a secret without
// sending it.
uint32_t FarmSecretTag(const std::string& secret, const char* purpose, uint32_t nonce, int32_t node,
                       const char* text);
