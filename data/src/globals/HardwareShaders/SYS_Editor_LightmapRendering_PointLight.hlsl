// Lightmap rendering on the graphics card: one positional light over the whole light
// image. Texture 1 holds the world positions of the texels, texture 2 their world normals
// (alpha 0: no surface there). Vector 0 is the light position, vector 1 its near and far
// range, vector 2 its colour. The light is full up to the near range and falls off
// linearly to nothing at the far range; a surface facing away gets nothing.

float4x4 $ModelViewProjMatrix;
float4 $VectorParam0_LightPosition;
float4 $VectorParam1_LightRanges;
float4 $VectorParam2_LightColor;
sampler2D $Texture1_Positions;
sampler2D $Texture2_Normals;

struct VertexInput
{
    float4 position : POSITION;
    float2 texel : TEXCOORD0;
};

struct VertexOutput
{
    float4 position : POSITION;
    float2 texel : TEXCOORD0;
};

VertexOutput vertex(VertexInput input)
{
    VertexOutput output;
    output.position = mul(float4(input.position.xyz, 1.0), $ModelViewProjMatrix);
    output.texel = input.texel;
    return output;
}

float4 main(VertexOutput input) : COLOR0
{
    float4 surface = tex2D($Texture1_Positions, input.texel);
    float3 normal = tex2D($Texture2_Normals, input.texel).xyz;
    if (surface.w <= 0.0)
        return float4(0.0, 0.0, 0.0, 0.0);
    float3 toLight = $VectorParam0_LightPosition.xyz - surface.xyz;
    float distance = length(toLight);
    if (distance <= 0.000001)
        return float4(0.0, 0.0, 0.0, 1.0);
    float facing = dot(toLight, normal);
    if (facing <= 0.0)
        return float4(0.0, 0.0, 0.0, 1.0);
    float nearRange = $VectorParam1_LightRanges.x;
    float farRange = $VectorParam1_LightRanges.y;
    float attenuation = 0.0;
    if (distance < nearRange)
        attenuation = 1.0;
    else if (distance < farRange)
        attenuation = (farRange - distance) / (farRange - nearRange);
    float strength = min(attenuation, 1.0) * facing / distance;
    return float4($VectorParam2_LightColor.rgb * strength, 1.0);
}
