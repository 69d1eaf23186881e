// The makers of the actors' classes, registered with the scene at start-up.
#include "characters/ActorKinds.h"

#include "characters/BaseCharacterObject.h"
#include "characters/WeaponObject.h"
#include "movement/VehicleKinds.h"
#include "scene/KindFactories.h"

// Ties the name of each class in this tier to an instantiation of MakeObjectOfClass for it, so an
// object can be made from the name alone.
void RegisterActorKinds()
{
    // The compiler does not check the string against the template argument, so a misspelt name or
    // swapped class would still compile. This string is the same text that
    // CBaseCharacterObject::GetClassName returns.
    RegisterObjectMaker("CBaseCharacterObject", &MakeObjectOfClass<CBaseCharacterObject>);
    RegisterObjectMaker("CWeaponObject", &MakeObjectOfClass<CWeaponObject>);
    RegisterObjectMaker("CCarObject", &MakeObjectOfClass<CCarObject>);
    RegisterObjectMaker("CHelicopterObject", &MakeObjectOfClass<CHelicopterObject>);
    RegisterObjectMaker("CScooterObject", &MakeObjectOfClass<CScooterObject>);
    RegisterObjectMaker("CPontoonObject", &MakeObjectOfClass<CPontoonObject>);
    RegisterObjectMaker("CMotorcycleObject", &MakeObjectOfClass<CMotorcycleObject>);
    RegisterObjectMaker("CQuadVehicleObject", &MakeObjectOfClass<CQuadVehicleObject>);
}
