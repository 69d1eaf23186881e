// The physics world object.
#include "world/PhysicsWorld.h"

CPhysicsWorld gPhysicsWorld;
