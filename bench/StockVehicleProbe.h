// The reference of BM_VehicleScriptCall: a class whose one method does nothing but answer,
// bound by stock tolua++ glue (bench/bindings/stockvehicle.pkg).
#pragma once

class CStockVehicleProbe
{
public:
    int GetGearSymbol() { return 63; }
};
