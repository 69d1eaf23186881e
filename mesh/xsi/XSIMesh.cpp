// CXSIMesh: until the mesh reading is in place, a mesh or shape template is passed over
// whole, so the models around it still read.
#include "mesh/xsi/XSIMesh.h"

#include "mesh/xsi/XSITokenizer.h"

bool CXSIMesh::Read(CXSITokenizer& tokens)
{
    return tokens.SkipBlock();
}

bool CXSIShape::Read(CXSITokenizer& tokens)
{
    return tokens.SkipBlock();
}
