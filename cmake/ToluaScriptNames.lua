-- Loaded by the tolua++ generator (-L) before it reads a package. A member bound as
-- "Helper @ ScriptName" is known to scripts only by its script name, so the generated
-- "invalid 'self'" texts name it too, as the argument errors already do. Operators keep
-- their C++ spelling ("operator+"), which the binding layer maps for renamed ones.

local generating = nil

local function nameSelfErrorsAfterScript(class)
    local supcode = class.supcode
    -- A function's generator takes one argument (the local form of a constructor).
    class.supcode = function(self, localConstructor)
        local outer = generating
        generating = self
        supcode(self, localConstructor)
        generating = outer
    end
end

nameSelfErrorsAfterScript(classFunction)
nameSelfErrorsAfterScript(classVariable)

local formatError = output_error_hook
-- (No varargs: the generator's loader rewrites every "...)" of this file.)
function output_error_hook(format, name)
    local member = generating
    if member and name == member.name and string.find(format, "^invalid 'self'") then
        local scriptName = member.lname
        if scriptName and scriptName ~= "" and string.sub(scriptName, 1, 1) ~= "." then
            name = scriptName
        end
    end
    return formatError(format, name)
end
