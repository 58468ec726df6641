/*
 * Parses the text of a form definition into a tree of StoredObject, by recursive descent in one
 * pass from front to back. Document accepts exactly one root object; Object reads a header line,
 * then properties and nested objects until `end`, calling itself for each child. SkipSpaces stops
 * at a line break while SkipBlanks crosses it and counts it, so a header or property must finish
 * on the line where it began. The first mistake ends the parse with an EReadError that Fault
 * builds from the current line, object and property.
 */
#include "vcl/FormText.h"

#include "vcl/Exceptions.h"

#include <cctype>

namespace vcl {
namespace {

bool IsIdentStart(char c)
{
    // The cast matters: passing a negative char to isalpha is undefined behaviour.
    return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool IsIdentChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    StoredObject Document()
    {
        SkipBlanks();
        if (AtEnd())
            throw Fault("empty definition: object expected");
        StoredObject root = Object();
        // Text after the root is no longer part of it, so a fault there names the line alone.
        context_.clear();
        SkipBlanks();
        if (!AtEnd())
            throw Fault("text after the last end");
        return root;
    }

private:
    StoredObject Object()
    {
        StoredObject object;
        object.line = line_;
        if (Identifier() != "object")
            throw Fault("object expected");
        SkipSpaces();
        object.name = Identifier();
        context_ = object.name;
        SkipSpaces();
        Expect(':');
        SkipSpaces();
        object.className = Identifier();
        EndOfLine();
        for (;;) {
            SkipBlanks();
            if (AtEnd())
                throw Fault("object " + object.name + " is not terminated: end expected");
            const int line = line_;
            std::string word = DottedName();
            if (word == "end") {
                EndOfLine();
                return object;
            }
            if (word == "object") {
                // Object() reads the keyword itself, so the position goes back to its start;
                // DottedName takes no blanks, so the word's length is exact.
                pos_ -= word.size();
                object.children.push_back(Object());
                // The child has left its own name here.
                context_ = object.name;
                continue;
            }
            property_ = word;
            SkipSpaces();
            Expect('=');
            SkipSpaces();
            object.properties.push_back({word, Value(), line});
            EndOfLine();
            property_.clear();
        }
    }

    PropertyValue Value()
    {
        PropertyValue v;
        if (AtEnd())
            throw Fault("value expected");
        const char c = text_[pos_];
        if (c == '\'') {
            v.kind = PropertyValue::Kind::String;
            v.text = String();
        } else if (c == '-' || std::isdigit(static_cast<unsigned char>(c)) != 0) {
            v.kind = PropertyValue::Kind::Integer;
            v.integer = Integer();
        } else if (c == '[') {
            v.kind = PropertyValue::Kind::Set;
            ++pos_;
            SkipSpaces();
            // [] gives an empty list. After a comma an identifier must follow, so [fsBold,] fails.
            // Both paths arrive at the closing bracket, which is stepped over below.
            if (Peek() != ']') {
                for (;;) {
                    v.items.push_back(Identifier());
                    SkipSpaces();
                    if (Peek() == ']')
                        break;
                    Expect(',');
                    SkipSpaces();
                }
            }
            ++pos_;
        } else if (IsIdentStart(c)) {
            v.kind = PropertyValue::Kind::Identifier;
            v.text = Identifier();
        } else {
            throw Fault(std::string("unexpected character '") + c + "': value expected");
        }
        return v;
    }

    std::string String()
    {
        std::string s;
        ++pos_; // the opening quote
        for (;;) {
            if (AtEnd() || text_[pos_] == '\n' || text_[pos_] == '\r')
                throw Fault("unterminated string");
            const char c = text_[pos_++];
            // A doubled quote stands for one, so 'It''s' yields It's; a single quote ends the
            // string.
            if (c != '\'') {
                s += c;
            } else if (Peek() == '\'') {
                s += '\'';
                ++pos_;
            } else {
                return s;
            }
        }
    }

    std::int64_t Integer()
    {
        const bool negative = Peek() == '-';
        if (negative)
            ++pos_;
        if (!std::isdigit(static_cast<unsigned char>(Peek())))
            throw Fault("digit expected");
        std::int64_t value = 0;
        while (std::isdigit(static_cast<unsigned char>(Peek()))) {
            value = value * 10 + (text_[pos_++] - '0');
            // Tested after each digit, so `value` is at most 2^40 before the next multiplication
            // and cannot overflow 64 bits. 1099511627776 passes and 1099511627777 fails, with or
            // without a minus sign.
            if (value > (std::int64_t{1} << 40))
                throw Fault("integer value out of range");
        }
        // Rejects 12px here; 1.5 is read as 1 and then fails in EndOfLine, because of the dot.
        if (IsIdentChar(Peek()))
            throw Fault("invalid integer");
        return negative ? -value : value;
    }

    std::string Identifier()
    {
        if (!IsIdentStart(Peek()))
            throw Fault("identifier expected");
        const std::size_t start = pos_;
        while (IsIdentChar(Peek()))
            ++pos_;
        return std::string(text_.substr(start, pos_ - start));
    }

    std::string DottedName()
    {
        std::string name = Identifier();
        while (Peek() == '.') {
            ++pos_;
            name += '.';
            name += Identifier();
        }
        return name;
    }

    void Expect(char c)
    {
        if (Peek() != c)
            throw Fault(std::string("'") + c + "' expected");
        ++pos_;
    }

    void EndOfLine()
    {
        // The line break is left for SkipBlanks to count, so a fault raised here names the right
        // line; the end of the text also ends a line.
        SkipSpaces();
        if (!AtEnd() && text_[pos_] != '\n' && text_[pos_] != '\r')
            throw Fault("end of line expected");
    }

    void SkipSpaces()
    {
        while (!AtEnd() && (text_[pos_] == ' ' || text_[pos_] == '\t'))
            ++pos_;
    }

    void SkipBlanks()
    {
        while (!AtEnd() && std::isspace(static_cast<unsigned char>(text_[pos_])) != 0) {
            // CR LF counts once, through its LF.
            if (text_[pos_] == '\n')
                ++line_;
            ++pos_;
        }
    }

    // At the end this gives NUL, which is no letter, digit or expected mark, so callers can test
    // the next character without checking for the end first.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
    bool AtEnd() const { return pos_ >= text_.size(); }

    EReadError Fault(const std::string& problem) const
    {
        std::string where = "Line " + std::to_string(line_);
        if (!context_.empty())
            where += ", object " + context_;
        if (!property_.empty())
            where += ", property " + property_;
        return EReadError(where + ": " + problem);
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
    std::string context_;
    std::string property_;
};

} // namespace

StoredObject ParseFormText(std::string_view text)
{
    return Parser(text).Document();
}

} // namespace vcl
