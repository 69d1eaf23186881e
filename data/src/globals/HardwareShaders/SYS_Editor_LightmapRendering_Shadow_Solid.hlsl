// Lightmap rendering on the graphics card: one shadow-casting triangle, carried by a quad
// that covers the whole light image. The pixel stage reads the texel's world position
// (texture 1) and blacks the texel out when the triangle (P0, P1, P2) crosses the segment
// from there to the light (vector 1) within the shadow distance (scalar 1); elsewhere it
// writes nothing. Hits closer to the surface than a hundredth of a unit are taken as the
// surface itself.
// Vertex: P0 (position), P1 (normal), the quad corner (texture set 0), the corners'
// texture coordinates (sets 1 to 3, unused here) and P2 (tangent).

float4x4 $ModelViewProjMatrix;
float4 $VectorParam1_LightPosition;
float $FloatParam1_ShadowDistance;
sampler2D $Texture1_Positions;

struct VertexInput
{
    float4 corner0 : POSITION;
    float3 corner1 : NORMAL;
    float2 quad : TEXCOORD0;
    float2 texel0 : TEXCOORD1;
    float2 texel1 : TEXCOORD2;
    float2 texel2 : TEXCOORD3;
    float4 corner2 : TANGENT;
};

struct VertexOutput
{
    float4 position : POSITION;
    float2 texel : TEXCOORD0;
    float3 corner0 : TEXCOORD1;
    float3 corner1 : TEXCOORD2;
    float3 corner2 : TEXCOORD3;
};

VertexOutput vertex(VertexInput input)
{
    VertexOutput output;
    output.position = mul(float4(input.quad, 0.0, 1.0), $ModelViewProjMatrix);
    output.texel = input.quad * 0.5 + 0.5;
    output.corner0 = input.corner0.xyz;
    output.corner1 = input.corner1;
    output.corner2 = input.corner2.xyz;
    return output;
}

float4 main(VertexOutput input) : COLOR0
{
    float4 surface = tex2D($Texture1_Positions, input.texel);
    float3 toLight = $VectorParam1_LightPosition.xyz - surface.xyz;
    float length = sqrt(dot(toLight, toLight));
    float3 edge1 = input.corner1 - input.corner0;
    float3 edge2 = input.corner2 - input.corner0;
    float3 p = cross(toLight, edge2);
    float determinant = dot(edge1, p);
    bool hit = surface.w > 0.0 && length > 0.0 && abs(determinant) > 1e-12;
    float inverse = hit ? 1.0 / determinant : 0.0;
    float3 s = surface.xyz - input.corner0;
    float u = dot(s, p) * inverse;
    float3 q = cross(s, edge1);
    float v = dot(toLight, q) * inverse;
    float t = dot(edge2, q) * inverse;
    hit = hit && u >= 0.0 && v >= 0.0 && u + v <= 1.0;
    hit = hit && t * length > 0.01 && t < 1.0 && t * length <= $FloatParam1_ShadowDistance;
    clip(hit ? 1.0 : -1.0);
    return float4(0.0, 0.0, 0.0, 1.0);
}
