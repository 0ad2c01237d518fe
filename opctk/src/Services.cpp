/*
 * Carries out browse, read and write on the address space. Read and write resolve each item id to
 * an element, have the creator make a request for it, run the requests in one transaction and copy
 * the outcomes back. The request handle is the item's index in the caller's list, so results keep
 * the length and order of the input even when some items get no request. Failures found while
 * resolving are set first and replaced when the transaction knows better.
 */
#include "opctk/Services.h"

#include <charconv>
#include <memory>

#include "Delimiters.h"

namespace opctk {

namespace {

struct TransactionDeleter {
    void operator()(DaTransaction* t) const { delete t; }
};

// A property id is a positive decimal number with nothing around it.
std::optional<int> parsePropertyId(const std::string& text)
{
    int id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // from_chars stops at the first character that does not fit, so "12x" leaves end before the x
    // and is refused, while "12" gives 12. A number too large for int sets ec.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || id <= 0 || text[0] == '+' ||
        text[0] == '-')
        return std::nullopt;
    return id;
}

}  // namespace

Services::Services(Creator& creator, const DaAddressSpaceRoot& root) : creator_(creator), root_(root) {}

Services::Address Services::resolve(const std::string& itemId) const
{
    Address a;
    std::string itemPart = itemId;
    // The last delimiter counts: with "#" as delimiter, "a#b#5" is property 5 of item "a#b". An id
    // whose last delimiter is not followed by a property number is an unknown item.
    const auto hash = itemId.rfind(detail::propertyDelimiter());
    if (hash != std::string::npos) {
        auto id = parsePropertyId(itemId.substr(hash + 1));
        if (!id) {
            a.failure = ItemFailure::UnknownItem;  // "x#abc" addresses nothing
            return a;
        }
        a.propertyId = *id;
        itemPart = itemId.substr(0, hash);
    }
    // The Folder failure is given just for a folder named without a property; a folder with a
    // property id counts as an unknown item.
    DaAddressSpaceElement* e = root_.find(itemPart);
    // Folders are not items: they have no value to read or write.
    if (e && !e->hasChildren())
        a.element = e;
    else
        a.failure = e && a.propertyId == 0 ? ItemFailure::Folder : ItemFailure::UnknownItem;
    return a;
}

std::optional<std::vector<BrowseEntry>> Services::browse(const std::string& path) const
{
    // An empty path lists the root, even when it has no children. Any other path must name an
    // element with children, or the answer is no list at all.
    const DaAddressSpaceElement* folder = &root_;
    if (!path.empty()) {
        folder = root_.find(path);
        if (!folder || !folder->hasChildren())
            return std::nullopt;
    }
    std::vector<BrowseEntry> out;
    out.reserve(folder->children().size());
    for (const auto& c : folder->children())
        out.push_back({c->name(), c->itemId(), c->hasChildren(), c->datatype(), c->accessRights()});
    return out;
}

std::vector<ReadResult> Services::read(std::vector<std::string> itemIds, std::uint32_t session,
                                       ReadSource source) const
{
    std::vector<ReadResult> out(itemIds.size());
    std::vector<DaRequest*> requests;
    requests.reserve(itemIds.size());
    for (std::size_t i = 0; i < itemIds.size(); ++i) {
        const Address a = resolve(itemIds[i]);
        // Moved after resolve() has read it; the id is not needed in itemIds again.
        out[i].itemId = std::move(itemIds[i]);
        out[i].failure = a.failure;
        // Ids that did not resolve are passed on as well, so the transaction gives them their
        // result. When no request is made, the entry keeps its default result and the failure set
        // above.
        if (DaRequest* r = creator_.createRequest(TRANSACTION_READ, session, a.element, a.propertyId,
                                                  static_cast<std::uint32_t>(i)))
            requests.push_back(r);
    }
    if (requests.empty())
        return out;
    std::unique_ptr<DaTransaction, TransactionDeleter> t(
        creator_.createTransaction(TRANSACTION_READ, requests, session));
    // Without a transaction the requests still belong to this function and must be deleted here.
    // Once there is one, they are left to it.
    if (!t) {
        for (auto* r : requests)
            delete r;
        return out;
    }
    t->setReadSource(source);
    t->handleReadRequests();
    // The requests are read while t is alive, and by handle instead of by position in the
    // transaction's list.
    for (const DaRequest* r : t->requests()) {
        if (!r || r->requestHandle() >= out.size())
            continue;
        ReadResult& res = out[r->requestHandle()];
        // A request the transaction left uncompleted counts as failed, whatever its result field
        // holds.
        res.result = r->completed() ? r->result() : E_FAIL;
        if (res.result == S_OK) {
            res.value = r->value();
            res.failure = ItemFailure::None;
        } else if (r->failure() != ItemFailure::None) {
            // A reason from the transaction replaces the one found while resolving; without one,
            // the earlier reason stays.
            res.failure = r->failure();
        } else if (res.failure == ItemFailure::None && r->propertyId() != 0) {
            res.failure = ItemFailure::UnknownItem;  // a property the item does not have
        }
    }
    return out;
}

std::vector<WriteResult> Services::write(const std::vector<WriteItem>& items, std::uint32_t session,
                                         const Peer& peer) const
{
    std::vector<WriteResult> out(items.size());
    std::vector<DaRequest*> requests;
    requests.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Address a = resolve(items[i].itemId);
        out[i].failure = a.failure;
        // Property, folder, access and conversion failures end here without a request, so they do
        // not hold up the other items of the list.
        if (a.element && a.propertyId != 0) {
            out[i].failure = ItemFailure::Property;  // properties are read-only
            continue;
        }
        if (a.failure == ItemFailure::Folder)
            continue;
        Variant value;
        if (a.element) {
            if (!(a.element->accessRights() & ACCESS_WRITE)) {
                out[i].failure = ItemFailure::ReadOnly;
                continue;
            }
            // The value is brought to the item's own data type before the request is made. An
            // empty result means that it could not be converted, which also covers an empty value
            // that stays empty.
            value = items[i].value.convertedTo(a.element->datatype());
            if (value.isEmpty()) {
                out[i].failure = ItemFailure::NotConvertible;
                continue;
            }
        }
        // An unknown item still becomes a request: the transaction answers it.
        DaRequest* r =
            creator_.createRequest(TRANSACTION_WRITE, session, a.element, 0, static_cast<std::uint32_t>(i));
        if (!r)
            continue;
        // A client sends a bare value, so quality and time are filled in here.
        r->setValue(ValueQT(std::move(value), QUALITY_GOOD, DateTime()));
        r->setPeer(peer);
        requests.push_back(r);
    }
    if (requests.empty())
        return out;
    std::unique_ptr<DaTransaction, TransactionDeleter> t(
        creator_.createTransaction(TRANSACTION_WRITE, requests, session));
    if (!t) {
        for (auto* r : requests)
            delete r;
        return out;
    }
    // From here on the outcome is collected as in read(), by request handle.
    t->handleWriteRequests();
    for (const DaRequest* r : t->requests()) {
        if (!r || r->requestHandle() >= out.size())
            continue;
        WriteResult& res = out[r->requestHandle()];
        res.result = r->completed() ? r->result() : E_FAIL;
        // On failure without a reason from the request, the failure found while resolving stays.
        if (res.result == S_OK)
            res.failure = ItemFailure::None;
        else if (r->failure() != ItemFailure::None)
            res.failure = r->failure();
    }
    return out;
}

}  // namespace opctk
