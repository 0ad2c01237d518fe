#include "ReadAnswer.h"

#include <nlohmann/json.hpp>

#include "opctk/ValueJson.h"

namespace opcbind {

namespace {

using json = nlohmann::json;

// {"id":…, "ok":true, "items":[{"id":…, "result":0, "value":{"type":…, "value":…},
// "quality":…, "timestamp":…}, …]}: depth 1 the answer, 2 the list, 3 an
// item, 4 its value; a field of the wrong kind makes its item fail.
class ReadAnswerSax : public nlohmann::json_sax<json> {
public:
    std::vector<Binding::Read> reads;
    bool ok = false;
    bool sawItems = false;

    // Values only the items' result, value and quality need are kept (not the
    // item ids and time stamps that make most of the text).
    bool null() override { return wanted() ? scalar(json()) : counted(); }
    bool boolean(bool v) override
    {
        if (depth_ == 1 && key_ == "ok")
            ok = v;
        return wanted() ? scalar(json(v)) : counted();
    }
    bool number_integer(number_integer_t v) override { return wanted() ? scalar(json(v)) : counted(); }
    bool number_unsigned(number_unsigned_t v) override { return wanted() ? scalar(json(v)) : counted(); }
    bool number_float(number_float_t v, const string_t&) override
    {
        return wanted() ? scalar(json(v)) : counted();
    }
    bool string(string_t& v) override { return wanted() ? scalar(json(std::move(v))) : counted(); }
    bool binary(binary_t&) override { return wanted() ? scalar(json()) : counted(); }

    bool start_object(std::size_t) override
    {
        ++depth_;
        if (depth_ == 3 && inItems_) {
            item_ = Item{};
        } else if (depth_ == 4 && inItems_ && itemKey_ == "value") {
            value_ = json::object();
            inValue_ = true;
        } else if (inValue_) {
            valueBad_ = true;
        }
        return true;
    }
    bool end_object() override
    {
        if (depth_ == 4 && inValue_) {
            if (!valueBad_)
                item_.value = std::move(value_);
            inValue_ = false;
            valueBad_ = false;
        } else if (depth_ == 3 && inItems_) {
            reads.push_back(readOf(item_));
        }
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override
    {
        ++depth_;
        if (depth_ == 2 && key_ == "items") {
            inItems_ = true;
            sawItems = true;
        } else if (inValue_) {
            valueBad_ = true;
        }
        return true;
    }
    bool end_array() override
    {
        if (depth_ == 2)
            inItems_ = false;
        --depth_;
        return true;
    }
    bool key(string_t& k) override
    {
        if (depth_ == 1)
            key_ = k;
        else if (depth_ == 3 && inItems_)
            itemKey_ = k;
        else if (depth_ == 4 && inValue_)
            valueKey_ = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override
    {
        return false;
    }

private:
    struct Item {
        json result;
        json value;
        json quality;
    };

    // Whether a scalar here is kept: a field of an item that readOf takes, or
    // part of an item's value.
    bool wanted() const
    {
        if (depth_ == 3 && inItems_)
            return itemKey_ == "result" || itemKey_ == "value" || itemKey_ == "quality";
        return depth_ == 4 && inValue_;
    }
    // A scalar that is not kept; an entry of the list that is no object still
    // counts as a (failed) item.
    bool counted()
    {
        if (depth_ == 2 && inItems_)
            reads.emplace_back();
        return true;
    }

    bool scalar(json v)
    {
        if (depth_ == 2 && inItems_) {
            reads.emplace_back();  // an entry that is no object fails
        } else if (depth_ == 3 && inItems_) {
            if (itemKey_ == "result")
                item_.result = std::move(v);
            else if (itemKey_ == "quality")
                item_.quality = std::move(v);
            else if (itemKey_ == "value")
                item_.value = std::move(v);
        } else if (depth_ == 4 && inValue_) {
            value_[valueKey_] = std::move(v);
        }
        return true;
    }

    static Binding::Read readOf(const Item& item)
    {
        Binding::Read out;
        if (item.result != 0)
            return out;
        out.answered = true;
        if (auto v = opctk::variantFromJson(item.value))
            out.value = std::move(*v);
        if (item.quality.is_number_unsigned() && item.quality.get<std::uint64_t>() <= 0xFFFF)
            out.quality = static_cast<std::uint16_t>(item.quality.get<unsigned>());
        out.good = !out.value.isEmpty() && (out.quality & opctk::QUALITY_GOOD) == opctk::QUALITY_GOOD;
        return out;
    }

    int depth_ = 0;
    bool inItems_ = false;
    bool inValue_ = false;
    bool valueBad_ = false;
    std::string key_, itemKey_, valueKey_;
    Item item_;
    json value_;
};

}  // namespace

std::optional<std::vector<Binding::Read>> parseReadAnswer(std::string_view line, std::size_t expected)
{
    ReadAnswerSax sax;
    sax.reads.reserve(expected);
    if (!json::sax_parse(line.begin(), line.end(), &sax) || !sax.ok || !sax.sawItems ||
        sax.reads.size() != expected)
        return std::nullopt;
    return std::move(sax.reads);
}

}  // namespace opcbind
