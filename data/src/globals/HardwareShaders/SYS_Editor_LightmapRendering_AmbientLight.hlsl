// Lightmap rendering on the graphics card: the scene's ambient colour (vector 2) on every
// texel that holds a surface (texture 1 alpha above 0), nothing elsewhere.

float4x4 $ModelViewProjMatrix;
float4 $VectorParam2_AmbientColor;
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
    if (surface.w <= 0.0)
        return float4(0.0, 0.0, 0.0, 0.0);
    return float4($VectorParam2_AmbientColor.rgb, 1.0);
}
