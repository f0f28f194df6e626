#include "platform/zelk/ui_guides.h"

#include <charconv>
#include <cstring>

#include "platform/zelk/parameter_list_desc.h"

namespace TsUtils {

namespace {

bool isKeyChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(const char* begin, const char* end) {
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
    return std::string(begin, static_cast<size_t>(end - begin));
}

// Recursive-descent reader of expressions into a postfix program.
class ExpressionReader {
public:
    ExpressionReader(const char* text, std::vector<int32_t>& program, std::vector<std::string>& params,
                     std::vector<uint8_t>& ops, std::vector<double>& numbers)
        : m_p(text), m_program(program), m_params(params), m_ops(ops), m_numbers(numbers) {}

    bool readAll() {
        if (!readOr(0)) return false;
        skipBlanks();
        return *m_p == '\0';
    }

private:
    static constexpr int kMaxDepth = 32;

    void skipBlanks() {
        while (isBlank(*m_p)) ++m_p;
    }

    // Operands read by next, joined by separator: each join pushes op, which combines the two
    // entries before it.
    bool readChain(int depth, char separator, int op, bool (ExpressionReader::*next)(int)) {
        if (!(this->*next)(depth)) return false;
        for (;;) {
            skipBlanks();
            if (*m_p != separator) return true;
            ++m_p;
            if (!(this->*next)(depth)) return false;
            m_program.push_back(op);
        }
    }

    bool readOr(int depth) { return readChain(depth, ';', -2, &ExpressionReader::readAnd); }
    bool readAnd(int depth) { return readChain(depth, ',', -1, &ExpressionReader::readPrimary); }

    bool readPrimary(int depth) {
        skipBlanks();
        if (*m_p == '(') {
            if (depth >= kMaxDepth) return false;
            ++m_p;
            if (!readOr(depth + 1)) return false;
            skipBlanks();
            if (*m_p != ')') return false;
            ++m_p;
            return true;
        }
        return readCondition();
    }

    bool readCondition() {
        if (m_p[0] != ':' || m_p[1] != ':') return false;
        m_p += 2;
        const char* name = m_p;
        while (isKeyChar(*m_p)) ++m_p;
        if (m_p == name) return false;
        std::string param(name, static_cast<size_t>(m_p - name));
        skipBlanks();
        uint8_t op;
        if (m_p[0] == '=' && m_p[1] == '=') {
            op = 0, m_p += 2;
        } else if (m_p[0] == '=') {
            op = 0, m_p += 1;
        } else if (m_p[0] == '!' && m_p[1] == '=') {
            op = 1, m_p += 2;
        } else if (m_p[0] == '>' && m_p[1] == '=') {
            op = 3, m_p += 2;
        } else if (m_p[0] == '>') {
            op = 2, m_p += 1;
        } else if (m_p[0] == '<' && m_p[1] == '=') {
            op = 4, m_p += 2;
        } else if (m_p[0] == '<') {
            op = 5, m_p += 1;
        } else {
            return false;
        }
        skipBlanks();
        const char* num = m_p;
        while (*m_p && *m_p != ',' && *m_p != ';' && *m_p != ')' && !isBlank(*m_p)) ++m_p;
        double value;
        if (!ZelkUIGuides::parseNumber(std::string(num, static_cast<size_t>(m_p - num)).c_str(), value))
            return false;
        m_program.push_back(static_cast<int32_t>(m_params.size()));
        m_params.push_back(std::move(param));
        m_ops.push_back(op);
        m_numbers.push_back(value);
        return true;
    }

    const char* m_p;
    std::vector<int32_t>& m_program;
    std::vector<std::string>& m_params;
    std::vector<uint8_t>& m_ops;
    std::vector<double>& m_numbers;
};

}  // namespace

bool ZelkUIExpression::parse(const char* text) {
    m_conditions.clear();
    m_program.clear();
    m_valid = false;
    if (!text) return false;
    std::vector<std::string> params;
    std::vector<uint8_t> ops;
    std::vector<double> numbers;
    ExpressionReader reader(text, m_program, params, ops, numbers);
    if (!reader.readAll()) {
        m_program.clear();
        return false;
    }
    for (size_t i = 0; i < params.size(); ++i)
        m_conditions.push_back(Condition{std::move(params[i]), static_cast<Op>(ops[i]), numbers[i]});
    m_valid = true;
    return true;
}

bool ZelkUIExpression::evaluate(const Lookup& lookup) const {
    if (!m_valid) return false;
    std::vector<bool> stack;
    stack.reserve(m_program.size());
    for (int32_t step : m_program) {
        if (step == kAnd || step == kOr) {
            bool b = stack.back();
            stack.pop_back();
            bool a = stack.back();
            stack.back() = step == kAnd ? (a && b) : (a || b);
            continue;
        }
        const Condition& c = m_conditions[static_cast<size_t>(step)];
        double v = 0.0;
        if (!lookup || !lookup(c.param.c_str(), v)) v = 0.0;
        bool holds = false;
        switch (c.op) {
            case Op::Equal:
                holds = v == c.number;
                break;
            case Op::NotEqual:
                holds = v != c.number;
                break;
            case Op::Greater:
                holds = v > c.number;
                break;
            case Op::GreaterEqual:
                holds = v >= c.number;
                break;
            case Op::LessEqual:
                holds = v <= c.number;
                break;
            case Op::Less:
                holds = v < c.number;
                break;
        }
        stack.push_back(holds);
    }
    return !stack.empty() && stack.back();
}

void ZelkUIGuides::parse(const char* hint) {
    m_items.clear();
    if (!hint) return;
    const char* p = hint;
    while (*p) {
        // Anything between items: separators, blanks, stray characters.
        if (!isKeyChar(*p)) {
            ++p;
            continue;
        }
        const char* keyStart = p;
        while (isKeyChar(*p)) ++p;
        Item item;
        item.key.assign(keyStart, static_cast<size_t>(p - keyStart));
        while (isBlank(*p)) ++p;
        bool hadEquals = false;
        if (*p == '=') {
            hadEquals = true;
            ++p;
            while (isBlank(*p)) ++p;
        }
        if (*p == '(') {
            const char* valueStart = ++p;
            int depth = 1;
            while (*p) {
                if (*p == '(') {
                    ++depth;
                } else if (*p == ')' && --depth == 0) {
                    break;
                }
                ++p;
            }
            item.value.assign(valueStart, static_cast<size_t>(p - valueStart));
            if (*p == ')') ++p;
        } else if (hadEquals) {
            // key=value without parentheses: the value runs to the next comma.
            const char* valueStart = p;
            while (*p && *p != ',') ++p;
            item.value = trimmed(valueStart, p);
        } else {
            // A bare word is no item.
            continue;
        }
        m_items.push_back(std::move(item));
    }
}

const char* ZelkUIGuides::find(const char* key) const {
    if (!key) return nullptr;
    for (const Item& item : m_items)
        if (item.key == key) return item.value.c_str();
    return nullptr;
}

std::vector<std::string> ZelkUIGuides::findAll(const char* key) const {
    std::vector<std::string> values;
    if (!key) return values;
    for (const Item& item : m_items)
        if (item.key == key) values.push_back(item.value);
    return values;
}

bool ZelkUIGuides::parseNumber(const char* text, double& out) {
    if (!text) return false;
    const char* begin = text;
    const char* end = text + std::strlen(text);
    while (begin < end && isBlank(*begin)) ++begin;
    while (end > begin && isBlank(end[-1])) --end;
    if (begin < end && *begin == '+') ++begin;
    if (end > begin && (end[-1] == 'f' || end[-1] == 'F')) --end;
    if (begin == end) return false;
    double value = 0.0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end) return false;
    out = value;
    return true;
}

bool ZelkUIGuides::getNumber(const char* key, double& out) const { return parseNumber(find(key), out); }

std::vector<std::string> ZelkUIGuides::splitList(const char* value) {
    std::vector<std::string> members;
    if (!value) return members;
    const char* p = value;
    for (;;) {
        const char* start = p;
        while (*p && *p != ';') ++p;
        std::string member = trimmed(start, p);
        if (!member.empty()) members.push_back(std::move(member));
        if (!*p) break;
        ++p;
    }
    return members;
}

std::vector<std::string> ZelkUIGuides::getList(const char* key) const { return splitList(find(key)); }

std::vector<ZelkUIGuides::EnumItem> ZelkUIGuides::enumItems() const {
    std::vector<EnumItem> items;
    for (const std::string& member : getList("enum")) {
        const char* s = member.c_str();
        const char* colon = std::strchr(s, ':');
        if (!colon) continue;
        const char* numEnd = colon;
        const char* numBegin = s;
        if (numBegin < numEnd && *numBegin == '+') ++numBegin;
        int32_t value = 0;
        auto [ptr, ec] = std::from_chars(numBegin, numEnd, value);
        if (ec != std::errc() || ptr != numEnd || numBegin == numEnd) continue;
        items.push_back(EnumItem{value, std::string(colon + 1)});
    }
    return items;
}

ZelkUIGuides::GpuSupport ZelkUIGuides::gpuSupport() const {
    const char* v = find("gpuSupport");
    if (!v) return GpuSupport::Unknown;
    if (std::strcmp(v, "full") == 0) return GpuSupport::Full;
    if (std::strcmp(v, "partial") == 0) return GpuSupport::Partial;
    if (std::strcmp(v, "none") == 0) return GpuSupport::None;
    return GpuSupport::Unknown;
}

bool ZelkUIGuides::isEnabled(const ZelkUIExpression::Lookup& lookup) const {
    const char* e = find("enable");
    if (!e) return true;
    ZelkUIExpression expr(e);
    return !expr.valid() || expr.evaluate(lookup);
}

bool ZelkUIGuides::isHidden(const ZelkUIExpression::Lookup& lookup) const {
    const char* h = find("hide");
    if (!h) return false;
    double flag;
    if (parseNumber(h, flag)) return flag != 0.0;
    ZelkUIExpression expr(h);
    return expr.valid() && expr.evaluate(lookup);
}

void ZelkUIGuides::readParamDef(const ZelkParamDesc* def) { parse(def ? def->hint() : nullptr); }

int ZelkUIGuides::query(int what) const {
    // A file path is what the declaration's hint offers a file browser for.
    if (what == kQueryFilePath) return has("fileAsset") ? 1 : 0;
    return 0;
}

ZelkUIGuides* newDefaultZelkUIGuides() { return new ZelkUIGuides(); }

void deleteDefaultZelkUIGuides(ZelkUIGuides* guides) { delete guides; }

}  // namespace TsUtils
