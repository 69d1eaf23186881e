// Lightmap rendering on the graphics card: the receiver's surface drawn at its lightmap
// coordinates (the projection maps 0..1 onto the target). Render target 0 takes the world
// position of each covered texel, render target 1 its world normal; alpha 1 marks the
// texel as covered (the targets are cleared to 0).
// Vectors 4 to 7 hold the columns of the object's world matrix.

float4x4 $ProjectionMatrix;
float4 $VectorParam4_WorldColumn0;
float4 $VectorParam5_WorldColumn1;
float4 $VectorParam6_WorldColumn2;
float4 $VectorParam7_WorldColumn3;

struct VertexInput
{
    float4 position : POSITION;
    float3 normal : NORMAL;
    float2 lightmap : TEXCOORD1;
};

struct VertexOutput
{
    float4 position : POSITION;
    float4 world : TEXCOORD0;
    float3 normal : TEXCOORD1;
};

struct PixelOutput
{
    float4 position : COLOR0;
    float4 normal : COLOR1;
};

VertexOutput vertex(VertexInput input)
{
    VertexOutput output;
    float4 p = float4(input.position.xyz, 1.0);
    output.position = mul(float4(input.lightmap, 0.0, 1.0), $ProjectionMatrix);
    output.world = float4(dot(p, $VectorParam4_WorldColumn0), dot(p, $VectorParam5_WorldColumn1),
                          dot(p, $VectorParam6_WorldColumn2), 1.0);
    output.normal = float3(dot(input.normal, $VectorParam4_WorldColumn0.xyz),
                           dot(input.normal, $VectorParam5_WorldColumn1.xyz),
                           dot(input.normal, $VectorParam6_WorldColumn2.xyz));
    return output;
}

PixelOutput main(VertexOutput input)
{
    PixelOutput output;
    float3 n = input.normal;
    float length2 = dot(n, n);
    n = length2 > 0.0 ? n * rsqrt(length2) : float3(1.0, 0.0, 0.0);
    output.position = float4(input.world.xyz, 1.0);
    output.normal = float4(n, 1.0);
    return output;
}
