#class	Efx
#var float 1 Short
#default Short = 1.5
float4 main() : COLOR { return 0; }
