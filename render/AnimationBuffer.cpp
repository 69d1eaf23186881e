// The shared skinning buffer.
#include "render/AnimationBuffer.h"

CAnimationBuffer* gAnimationBuffer = nullptr;

CAnimationBuffer::CAnimationBuffer(int32_t vertexCount) : m_vertexCount(vertexCount > 0 ? vertexCount : 0) {}
