/*
 * Grows a tree of named elements and keeps an index at its root, so that an item id leads straight
 * to its element. addChild drives this: it takes the child over, composes the ids of the whole
 * subtree and has the root index them once the subtree hangs below one. Transactions own their
 * requests and complete them in order, and the Creator functions supply the plain form of each
 * object. The delimiters are shared by the whole process and read while ids are composed, so a
 * later change leaves finished ids alone.
 */
#include "opctk/AddressSpace.h"

#include <atomic>
#include <mutex>

#include "Delimiters.h"

namespace opctk {

namespace detail {
namespace {
// Relaxed order is enough for both delimiters: each is a single byte that announces no other data.
std::atomic<char> addressDelimiter{'.'};
std::atomic<char> propertyDelim{'#'};
}  // namespace
char addressSpaceDelimiter()
{
    return addressDelimiter.load(std::memory_order_relaxed);
}
char propertyDelimiter()
{
    return propertyDelim.load(std::memory_order_relaxed);
}
void setAddressSpaceDelimiter(char c)
{
    addressDelimiter.store(c, std::memory_order_relaxed);
}
void setPropertyDelimiter(char c)
{
    propertyDelim.store(c, std::memory_order_relaxed);
}
}  // namespace detail

// ---- DaAddressSpaceElement ----

DaAddressSpaceElement::DaAddressSpaceElement(std::string name, std::string itemId, int accessRights,
                                             int ioMode, VarType datatype)
    : name_(std::move(name)), itemId_(std::move(itemId)), access_(accessRights), ioMode_(ioMode),
      datatype_(datatype)
{}

DaAddressSpaceElement::~DaAddressSpaceElement() = default;

bool DaAddressSpaceElement::addChild(DaAddressSpaceElement* child)
{
    // A child that already has a parent is refused because that parent owns it. After false, the
    // caller still owns the child.
    if (!child || child == this || child->parent_)
        return false;
    // Refuse a cycle: the child must not be one of our ancestors.
    for (auto* p = parent_; p; p = p->parent_)
        if (p == child)
            return false;
    // The parent link must be set before composeIds, which builds the id from it.
    child->parent_ = this;
    children_.emplace_back(child);
    hasChildren_ = true;
    child->composeIds();
    // Ids are final once the subtree hangs below the root: index them there.
    DaAddressSpaceElement* top = this;
    // A subtree may be filled before it is attached. Its top is then no root and nothing is
    // indexed; attaching that top later composes and indexes all of it.
    while (top->parent_)
        top = top->parent_;
    if (auto* root = dynamic_cast<DaAddressSpaceRoot*>(top))
        root->index(child);
    return true;
}

void DaAddressSpaceElement::composeIds()
{
    // Under a parent "Plant", the name "Temp" gives "Plant.Temp" with the default delimiter; under
    // a parent with an empty id it gives just "Temp". An id passed to the constructor is therefore
    // replaced on attachment.
    if (parent_) {
        const std::string& base = parent_->itemId_;
        itemId_ = base.empty() ? name_ : base + detail::addressSpaceDelimiter() + name_;
    }
    // Parents come before children, since each child reads its parent's finished id.
    for (auto& c : children_)
        c->composeIds();
}

long DaAddressSpaceElement::queryProperties(std::vector<DaProperty*>&)
{
    return S_OK;
}

void DaAddressSpaceElement::valueChanged(const ValueQT& value)
{
    // Value and count change under one lock, but their getters lock separately, so two calls may
    // see different reports.
    std::lock_guard<std::mutex> lock(reportedMutex_);
    lastReported_ = value;
    ++reportedCount_;
}

ValueQT DaAddressSpaceElement::lastReportedValue() const
{
    std::lock_guard<std::mutex> lock(reportedMutex_);
    return lastReported_;
}

std::uint64_t DaAddressSpaceElement::reportedCount() const
{
    std::lock_guard<std::mutex> lock(reportedMutex_);
    return reportedCount_;
}

// ---- DaAddressSpaceRoot ----

DaAddressSpaceElement* DaAddressSpaceRoot::find(const std::string& itemId) const
{
    if (itemId.empty())
        return nullptr;
    const auto it = byItemId_.find(itemId);
    return it == byItemId_.end() ? nullptr : it->second;
}

void DaAddressSpaceRoot::index(DaAddressSpaceElement* element)
{
    // emplace does not overwrite: when two elements share an id, the first one indexed stays the
    // one that find returns.
    byItemId_.emplace(element->itemId(), element);
    for (const auto& c : element->children())
        index(c.get());
}

// ---- DaRequest ----

DaRequest::DaRequest(int transactionType, std::uint32_t sessionHandle, DaAddressSpaceElement* element,
                     int propertyId, std::uint32_t requestHandle)
    : type_(transactionType), session_(sessionHandle), element_(element), propertyId_(propertyId),
      handle_(requestHandle)
{}

// ---- DaTransaction ----

DaTransaction::DaTransaction(int transactionType, std::vector<DaRequest*> requests, std::uint32_t sessionKey)
    : type_(transactionType), requests_(std::move(requests)), session_(sessionKey)
{}

DaTransaction::~DaTransaction()
{
    // Requests must come from new and must not be used after their transaction is gone.
    for (auto* r : requests_)
        delete r;
}

long DaTransaction::handleReadRequests()
{
    return completeRequests();
}
long DaTransaction::handleWriteRequests()
{
    return completeRequests();
}

long DaTransaction::completeRequests()
{
    // Null entries are skipped. The S_OK below says that the requests were completed, not that
    // each one succeeded.
    for (auto* r : requests_)
        if (r)
            r->complete();
    return S_OK;
}

// ---- Creator ----

DaAddressSpaceElement* Creator::createDaAddressSpaceElement()
{
    return new DaAddressSpaceElement();
}

DaAddressSpaceRoot* Creator::createDaAddressSpaceRoot()
{
    return new DaAddressSpaceRoot();
}

DaAddressSpaceElement* Creator::createInternalDaAddressSpaceElement(const std::string& name,
                                                                    const std::string& itemId,
                                                                    int accessRights, int ioMode,
                                                                    VarType datatype)
{
    return new DaAddressSpaceElement(name, itemId, accessRights, ioMode, datatype);
}

DaRequest* Creator::createRequest(int transactionType, std::uint32_t sessionHandle,
                                  DaAddressSpaceElement* element, int propertyId, std::uint32_t requestHandle)
{
    return new DaRequest(transactionType, sessionHandle, element, propertyId, requestHandle);
}

DaTransaction* Creator::createTransaction(int transactionType, std::vector<DaRequest*> requests,
                                          std::uint32_t sessionKey)
{
    return new DaTransaction(transactionType, std::move(requests), sessionKey);
}

void DaAddressSpaceElement::setEUInfoAnalog(double low, double high)
{
    // Both limits and the flag are set together, so a reader cannot pair a new low with an old
    // high.
    std::lock_guard<std::mutex> lock(euMutex_);
    hasEU_ = true;
    euLow_ = low;
    euHigh_ = high;
}

bool DaAddressSpaceElement::euInfoAnalog(double& low, double& high) const
{
    std::lock_guard<std::mutex> lock(euMutex_);
    // The outputs are written even when the answer is false, so callers must check the result
    // before using them.
    low = euLow_;
    high = euHigh_;
    return hasEU_;
}

}  // namespace opctk
