// Parsing of REALbasic declarations as plugins register them:
//   Name[(param, ...)] [as Type]      param: [byref] name as type
// Shared by the emulated host's call layer and the script runner.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace th {

// The value types that cross the plugin boundary.
enum class Type { Nil, Integer, Double, Boolean, Color, String, Picture, MemoryBlock, Graphics, FolderItem, Object };

const char* typeName(Type t);
// Maps a declared type name (any case) to its Type; any other name is a class: Object.
Type typeFromName(const std::string& name);
bool isPointerType(Type t);

struct Param {
    std::string name;
    std::string typeName;  // as written
    Type type = Type::Nil;
    bool byref = false;
};

struct Declaration {
    std::string name;
    std::vector<Param> params;
    std::string resultTypeName;  // empty when the method returns nothing
    Type result = Type::Nil;
    bool hasResult() const { return !resultTypeName.empty(); }
};

struct DeclarationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws DeclarationError on malformed text.
Declaration parseDeclaration(const std::string& text);

// Case-insensitive comparison, as REALbasic names are.
bool sameName(const std::string& a, const std::string& b);
std::string lower(std::string s);

}  // namespace th
