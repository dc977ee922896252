// The tokens of the REALbasic subset, and the lexer that makes them from
// script text: words, numbers (with &h, &o, &b and &c literals), strings,
// symbols and line ends, comments and line continuations dropped.
#pragma once

#include <string>
#include <vector>

#include "tools/lang/script.h"

namespace rbs {

enum class Tok { Ident, Number, String, Symbol, Newline, End };

struct Token {
    Tok kind;
    std::string text;  // identifier as written, symbol, string contents
    Value value;  // Number and literal values
    int line, column;
    bool tooBig = false;  // an integer literal beyond 32 bits
};

// "'Print'", "number 12", "end of line": a token as an error message names it.
std::string DescribeToken(const Token& t);

// Every token of the text, ending with one of kind End; throws ScriptError
// with the line and column of anything malformed.
std::vector<Token> Lex(const std::string& source);

}  // namespace rbs
