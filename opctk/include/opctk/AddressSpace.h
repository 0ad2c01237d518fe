#pragma once
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "opctk/ItemFailure.h"
#include "opctk/Peer.h"
#include "opctk/Variant.h"

namespace opctk {

class DaAddressSpaceElement;
class DaRequest;

enum AccessRights : int { ACCESS_NONE = 0, ACCESS_READ = 1, ACCESS_WRITE = 2, ACCESS_READWRITE = 3 };
enum IoMode : int { IO_NONE = 0, IO_POLL = 1, IO_REPORT = 2 };

// An item property: id (e.g. 100, 101), description, a constant text value.
class DaProperty {
public:
    DaProperty() = default;
    int id() const { return id_; }
    void setId(int id) { id_ = id; }
    const std::string& name() const { return name_; }  // e.g. "EU Units"
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& description() const { return description_; }
    void setDescription(std::string d) { description_ = std::move(d); }
    const std::string& itemId() const { return itemId_; }  // e.g. "100"
    void setItemId(std::string id) { itemId_ = std::move(id); }
    VarType datatype() const { return datatype_; }
    void setDatatype(VarType t) { datatype_ = t; }
    int accessRights() const { return access_; }
    void setAccessRights(int a) { access_ = a; }
    const std::string& text() const { return text_; }  // the property's value
    void setText(std::string t) { text_ = std::move(t); }

private:
    int id_ = 0;
    std::string name_, description_, itemId_, text_;
    VarType datatype_ = VT_BSTR;
    int access_ = ACCESS_READ;
};

// A folder or item of the namespace. The item id is composed by the tree:
// the parent's id, the address-space delimiter and the name (the root's id is
// empty). Children are owned by their parent. The tree is built before
// Application::ready and never changes afterwards, so lookups take no lock.
class DaAddressSpaceElement {
public:
    DaAddressSpaceElement() = default;
    DaAddressSpaceElement(std::string name, std::string itemId, int accessRights, int ioMode,
                          VarType datatype);
    virtual ~DaAddressSpaceElement();
    DaAddressSpaceElement(const DaAddressSpaceElement&) = delete;
    DaAddressSpaceElement& operator=(const DaAddressSpaceElement&) = delete;

    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }
    const std::string& itemId() const { return itemId_; }
    int accessRights() const { return access_; }
    void setAccessRights(int a) { access_ = a; }
    int ioMode() const { return ioMode_; }
    void setIoMode(int m) { ioMode_ = m; }
    VarType datatype() const { return datatype_; }
    void setDatatype(VarType t) { datatype_ = t; }
    bool hasChildren() const { return hasChildren_; }
    void setHasChildren(bool h) { hasChildren_ = h; }

    // Takes ownership; composes the child's item id (and its subtree's). False
    // when the child already has a parent.
    bool addChild(DaAddressSpaceElement* child);
    DaAddressSpaceElement* parent() const { return parent_; }
    const std::vector<std::unique_ptr<DaAddressSpaceElement>>& children() const { return children_; }

    // Fills the list with the item's properties (not owned by the list); returns 0.
    virtual long queryProperties(std::vector<DaProperty*>& list);
    // Reported items hand each new value to the toolkit (kept for subscribers).
    void valueChanged(const ValueQT& value);
    // The value last handed to valueChanged (for the transport's subscribers and tests).
    ValueQT lastReportedValue() const;
    std::uint64_t reportedCount() const;

    // The engineering-unit range of an analog item (properties 102 "High EU"
    // and 103 "Low EU"); may be set while clients read.
    static constexpr int kPropertyHighEU = 102;
    static constexpr int kPropertyLowEU = 103;
    void setEUInfoAnalog(double low, double high);
    bool euInfoAnalog(double& low, double& high) const;

    // Hooks the transport calls through the server's transaction: see DaTransaction.
private:
    void composeIds();
    std::string name_, itemId_;
    int access_ = ACCESS_NONE;
    int ioMode_ = IO_NONE;
    VarType datatype_ = VT_EMPTY;
    bool hasChildren_ = false;
    DaAddressSpaceElement* parent_ = nullptr;
    std::vector<std::unique_ptr<DaAddressSpaceElement>> children_;
    mutable std::mutex euMutex_;
    bool hasEU_ = false;
    double euLow_ = 0.0, euHigh_ = 0.0;
    mutable std::mutex reportedMutex_;
    ValueQT lastReported_;
    std::uint64_t reportedCount_ = 0;
};

// The namespace root (item id empty). Keeps an index of the item ids of its
// tree, filled as elements are added, so a lookup costs no walk.
class DaAddressSpaceRoot : public DaAddressSpaceElement {
public:
    DaAddressSpaceRoot() = default;
    // Finds an element by item id (names joined with the delimiter); nullptr when none.
    DaAddressSpaceElement* find(const std::string& itemId) const;

private:
    friend class DaAddressSpaceElement;
    // Indexes the element and its subtree; of two elements with the same id
    // the one added first is found.
    void index(DaAddressSpaceElement* element);
    std::unordered_map<std::string, DaAddressSpaceElement*> byItemId_;
};

enum TransactionType : int { TRANSACTION_READ = 1, TRANSACTION_WRITE = 2 };

// Where a read takes its values from: the server's cache (the values the
// server last received), or the device itself, asked afresh for this read.
enum class ReadSource { Cache, Device };

// One item (property id 0) or property of a read or write transaction.
class DaRequest {
public:
    DaRequest(int transactionType, std::uint32_t sessionHandle, DaAddressSpaceElement* element,
              int propertyId, std::uint32_t requestHandle);
    virtual ~DaRequest() = default;

    int transactionType() const { return type_; }
    std::uint32_t sessionHandle() const { return session_; }
    DaAddressSpaceElement* element() const { return element_; }
    int propertyId() const { return propertyId_; }
    std::uint32_t requestHandle() const { return handle_; }

    // For writes the value to write; for reads the value read.
    const ValueQT& value() const { return value_; }
    void setValue(ValueQT v) { value_ = std::move(v); }
    // Starts as E_FAIL, so a request nobody served never reads as success.
    long result() const { return result_; }
    void setResult(long r) { result_ = r; }
    // Fails the request for a reason the client is told.
    void fail(ItemFailure why)
    {
        result_ = E_FAIL;
        failure_ = why;
    }
    ItemFailure failure() const { return failure_; }
    // Who asked: for a client's request the user of its connection; the
    // server's own user unless set.
    const Peer& peer() const { return peer_; }
    void setPeer(const Peer& peer) { peer_ = peer; }
    bool completed() const { return completed_; }
    void complete() { completed_ = true; }

private:
    int type_;
    std::uint32_t session_;
    DaAddressSpaceElement* element_;
    int propertyId_;
    std::uint32_t handle_;
    ValueQT value_;
    long result_ = E_FAIL;
    ItemFailure failure_ = ItemFailure::None;
    Peer peer_ = Peer::self();
    bool completed_ = false;
};

// A client's read or write of one or more requests. The transport makes it
// through the Creator, calls handleReadRequests or handleWriteRequests on the
// worker thread, then answers from the requests.
class DaTransaction {
public:
    DaTransaction(int transactionType, std::vector<DaRequest*> requests, std::uint32_t sessionKey);
    virtual ~DaTransaction();  // deletes the requests
    int type() const { return type_; }
    std::uint32_t sessionKey() const { return session_; }
    const std::vector<DaRequest*>& requests() const { return requests_; }
    ReadSource readSource() const { return source_; }
    void setReadSource(ReadSource source) { source_ = source; }

    virtual long handleReadRequests();   // default: completes all requests, E_FAIL each
    virtual long handleWriteRequests();  // default: the same
    // Marks every request completed; returns S_OK.
    long completeRequests();

private:
    int type_;
    std::vector<DaRequest*> requests_;
    std::uint32_t session_;
    ReadSource source_ = ReadSource::Cache;
};

// The object factory the application is initialised with.
class Creator {
public:
    virtual ~Creator() = default;
    virtual DaAddressSpaceElement* createDaAddressSpaceElement();
    virtual DaAddressSpaceRoot* createDaAddressSpaceRoot();
    virtual DaAddressSpaceElement* createInternalDaAddressSpaceElement(const std::string& name,
                                                                       const std::string& itemId,
                                                                       int accessRights, int ioMode,
                                                                       VarType datatype);
    virtual DaRequest* createRequest(int transactionType, std::uint32_t sessionHandle,
                                     DaAddressSpaceElement* element, int propertyId,
                                     std::uint32_t requestHandle);
    virtual DaTransaction* createTransaction(int transactionType, std::vector<DaRequest*> requests,
                                             std::uint32_t sessionKey);
};

}  // namespace opctk
