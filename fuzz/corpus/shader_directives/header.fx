// #class Object,Terrain
// #SkinningReplacement Character_Skin
float4 x;
// #hidden
// #invertalpha
