// The generic bridge classes of "Zantor.WrpGen.Generic": for every element
// hash <H> of the catalogue's generic part (catalogue/generic.txt), the list,
// collection, enumerator and enumerable classes SiApiCntList_<H>,
// SiApiCntCollection_<H>, SiApiEnumerator_<H> and SiApiEnumerable_<H>, and
// the .NET objects they serve: live lists of objects and snapshot
// enumerators.
//
// Types, per element type T of a hash: the interfaces IEnumerable<T>,
// ICollection<T>, IList<T> and IEnumerator<T>
// ("System.Collections.Generic.IList`1[T]", ...), the class List<T> that
// implements IList<T> (the lists the scene model keeps), and the enumerator
// class "Zantor.WrpGen.Generic.SiApiEnumerator_<H>". The btp_ delegates answer
// by these types (the catalogue's generic handler): a List<Node> may stand
// where an IList<Node> is expected, never where an IList<Q3DObject> is.
//
// Every list delegate works on an ElementList: an owned List<T> (ListStore),
// or a view the scene model puts over its own links (a node's children).
// An edit lets go of the elements it drops only once the list is whole
// again: dropping the last reference to an element may run Python code (a
// Python implementation's or a property's list's element's __del__), which
// may read or edit this very list.
// Semantics, where the bridge decides them: indices that the module passes
// unadjusted (Insert, Pop with an index, IndexBy's start and stop) are read as
// Python reads them (negative counts from the end, Insert clamps, IndexBy
// searches list.index's range); SqInplaceRepeat with a count of 0 or less
// empties the list; elements compare by identity; Sort orders nulls first,
// then named objects (Q3DObject) by name, stably, and refuses other elements
// as .NET's default comparer does ("Failed to compare two elements in the
// array."). SqInplaceConcat and MpSetItems take a list of elements of the
// list's element type whole (from a snapshot: a list may be its own source)
// and decline anything else. The NoCheck delegates still refuse a position
// outside the list with ArgumentOutOfRangeException. An element of another
// type is InvalidCastException. GetEnumerator hands out an enumerator over
// the elements as they are when it is asked.
//
// Test controls (exported; see tests/support/generic_standin.py):
//   standin_generic_journal(on)        list, collection and enumerable
//       delegates write "<class>_<H>.<delegate> <arguments>" to the journal
//       (numbers as numbers, elements as "n" (null), "o:<name>" (a named
//       object) or "o:<.NET type>"); off by default
//   standin_generic_decline(on)        SqInplaceConcat and MpSetItems decline
//       every source while on
//   standin_generic_misreport(delegate, status)  the next call of the
//       delegate (any hash) does its work, hands out what it hands out, then
//       reports System.InvalidOperationException "Misreported failure" and
//       returns the status
//   standin_generic_yes(value)         the int32 Remove and SqContains answer
//       for yes (1 by default)
//   standin_generic_next_enumerator(mode, object)  the next GetEnumerator
//       answers with a null enumerator (mode 1) or with the Python object,
//       kind 2 (mode 2; the caller keeps it alive)
//   standin_generic_new_list(hash, items)  a fresh handle of a new List<T>;
//       items ";"-separated: "n" null, "o" a new object of T, "o:<name>" a
//       new named one
//       (and, for lists of numbers and strings, "i:<n>", "d:<x>", "s:<text>")
//   standin_generic_new_array(hash, items)  the same for a new T[]
//   standin_generic_add(handle, items)  appends such items to a list
//   standin_generic_describe(handle)   the items of a list in that notation
//       ("o:<.NET type>" for an unnamed object); null for no list
//   standin_generic_new_enumerator(hash, items, object)  a fresh handle of a
//       new enumerator of the hash over items: "n" null, "o"/"o:<name>" an
//       object of the element type, "i:<n>", "d:<x>", "s:<text>",
//       "x:<hex bytes>", "p" the Python object given (kind 2, held until the
//       enumerator goes), "pn" kind 2 with a null pointer, "f" an element
//       whose reading throws System.InvalidOperationException "The element
//       cannot be read.", "m" an element handed out together with a
//       misreported failure (status 0)
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime.h"
#include "scene_model.h"

namespace bridge {
namespace generic {

// The element type of one hash.
struct ElementType {
    std::string hash;
    std::string net;                   // the element's .NET type name
    const clr::TypeInfo* type = nullptr;
    char rule = 'W';                   // the enumerator's out slot: W F B I U D
    // The elements the collection delegates take: H a bare handle, R a
    // HandleRef (value structs, interface wrappers, Int32 arrays), P a
    // HandleRef both ways (interfaces Python implements), I U D numbers, S
    // a StringRef, Y a ByteBufferRef, V a VariantRef; 0 when only iterated.
    char form = 0;
    const clr::TypeInfo* list_type = nullptr;       // List<T>
    const clr::TypeInfo* array_type = nullptr;      // T[]
    const clr::TypeInfo* enumerator_type = nullptr; // SiApiEnumerator_<H>
};

// The element type of a hash; null when the catalogue has none.
const ElementType* element_type(const std::string& hash);

// A live .NET IList<T>: the delegates of the generic bridge classes work on
// any of these. Edits throw .NET exceptions (a view enforces its own rules).
// A list belongs to an object (the object whose property it is, which keeps
// it); a handle of the list keeps that object alive.
class ElementList : public clr::Object, public scene::Anchored {
public:
    ElementList(const clr::TypeInfo* type, const ElementType* element, std::weak_ptr<clr::Object> owner = {})
        : Object(type), owner(std::move(owner)), element_(element) {}
    const ElementType* element() const { return element_; }
    std::shared_ptr<clr::Object> anchor() override { return owner.lock(); }

    std::weak_ptr<clr::Object> owner;

    virtual size_t size() const = 0;
    // The element at a position inside the list; null for a null element.
    virtual std::shared_ptr<clr::Object> at(size_t index) const = 0;
    virtual void set(size_t index, std::shared_ptr<clr::Object> item) = 0;
    virtual void insert(size_t index, std::shared_ptr<clr::Object> item) = 0;
    virtual void erase(size_t index) = 0;
    virtual void clear();
    // Removes the positions, given from the highest down.
    virtual void erase_positions(const std::vector<size_t>& descending);
    // Replaces the elements with a reordering or repetition of them.
    virtual void assign(std::vector<std::shared_ptr<clr::Object>> items);
    // Sets the positions (inside the list, each once) to the items, all at
    // once: by default the whole list is assigned anew, so that a view sees
    // one rearrangement rather than a series of moves.
    virtual void set_positions(const std::vector<size_t>& positions, std::vector<std::shared_ptr<clr::Object>> items);

    std::vector<std::shared_ptr<clr::Object>> snapshot() const;

private:
    const ElementType* element_;
};

// A List<T> that owns its elements.
class ListStore final : public ElementList {
public:
    explicit ListStore(const ElementType* element, std::weak_ptr<clr::Object> owner = {});
    // A store of another collection type of the element (T[]).
    ListStore(const ElementType* element, const clr::TypeInfo* type);
    std::vector<std::shared_ptr<clr::Object>> items;

    size_t size() const override { return items.size(); }
    std::shared_ptr<clr::Object> at(size_t index) const override { return items[index]; }
    void set(size_t index, std::shared_ptr<clr::Object> item) override { items[index] = std::move(item); }
    void insert(size_t index, std::shared_ptr<clr::Object> item) override;
    void erase(size_t index) override;
    void clear() override;
    void erase_positions(const std::vector<size_t>& descending) override;
    void assign(std::vector<std::shared_ptr<clr::Object>> replaced) override { items = std::move(replaced); }
    void set_positions(const std::vector<size_t>& positions, std::vector<std::shared_ptr<clr::Object>> from) override;
};

// A live List<Item> over a vector of its owner: the generic bridge delegates
// read and edit the vector itself (they have checked an item's type before).
template <class Owner, class Item, std::vector<std::shared_ptr<Item>> Owner::*Items>
class MemberList final : public ElementList {
public:
    MemberList(const ElementType* element, const std::shared_ptr<Owner>& owner)
        : ElementList(element->list_type, element, owner) {}

    size_t size() const override { return items().size(); }
    std::shared_ptr<clr::Object> at(size_t index) const override { return items()[index]; }
    void set(size_t index, std::shared_ptr<clr::Object> item) override { items()[index] = item_of(item); }
    void insert(size_t index, std::shared_ptr<clr::Object> item) override {
        auto& vector = items();
        vector.insert(vector.begin() + static_cast<std::ptrdiff_t>(index), item_of(item));
    }
    void erase(size_t index) override {
        auto& vector = items();
        const std::shared_ptr<Item> dropped = std::move(vector[index]);
        vector.erase(vector.begin() + static_cast<std::ptrdiff_t>(index));
    }

private:
    std::vector<std::shared_ptr<Item>>& items() const {
        auto self = std::dynamic_pointer_cast<Owner>(owner.lock());
        if (!self)
            throw clr::NetException{"System.ObjectDisposedException", u"The owner of the collection no longer exists."};
        return (*self).*Items;
    }
    static std::shared_ptr<Item> item_of(const std::shared_ptr<clr::Object>& object) {
        if (!object)
            return nullptr;
        auto item = std::dynamic_pointer_cast<Item>(object);
        if (!item)
            throw clr::NetException{"System.NotSupportedException",
                                    clr::utf16("An object of type '" + object->type()->name +
                                               "' made outside the metadata model cannot join it.")};
        return item;
    }
};

// A new List<T> of the hash (T must be in the catalogue's generic part).
std::shared_ptr<ListStore> new_list(const std::string& hash, std::weak_ptr<clr::Object> owner = {});

// A boxed element of a number type (System.Int32, System.UInt16,
// System.Double) or a string, as the lists of those elements keep them.
std::shared_ptr<clr::Object> boxed_number(const std::string& net, int64_t integer, double real);
std::shared_ptr<clr::Object> boxed_string(std::u16string text);
// The number a boxed element holds; InvalidCastException for anything else.
double number_of(const std::shared_ptr<clr::Object>& element);

// The collection a collection-typed argument names: kind 0 the .NET
// collection itself (null for none); kind 2 or 3 a new List<T> (T[] for an
// array type `net`) of the Python list's or sequence's items, read through
// the module's callbacks during the call (the Python object is not kept).
// For a parameter that takes a set number of items, the length a Python list
// or sequence reports is handed to `check_length` (when given) before any
// item is read, so that a wrong count (however large the sequence claims to
// be) is refused without reading or allocating for it.
std::shared_ptr<clr::Object> collection_argument(const std::string& net, const vantrel::HandleRef* argument,
                                                 const std::function<void(int32_t)>& check_length = nullptr);

// A new T[] of the hash with the length, its elements null (zero).
std::shared_ptr<ListStore> new_array(const std::string& hash, size_t length);

// The list an object keeps behind one of its list properties (by the
// property's .NET name), made by `make` on first use and kept as long as the
// object.
template <class Make>
std::shared_ptr<ElementList> kept_list(const std::shared_ptr<scene::Q3DObjectModel>& owner,
                                       const std::string& property, Make make) {
    std::shared_ptr<clr::Object>& kept = owner->lists[property];
    if (!kept)
        kept = make();
    return std::dynamic_pointer_cast<ElementList>(kept);
}

// The same for a List<T> the object owns.
std::shared_ptr<ListStore> owned_list(const std::shared_ptr<scene::Q3DObjectModel>& owner, const std::string& property,
                                      const std::string& hash);

// A fresh handle of a list for a result: the handle keeps what the list lives
// in alive (scene::handle_for).
vantrel::ClrHandle list_handle(const std::shared_ptr<ElementList>& list);

// A fresh handle of a new enumerator of the hash over the objects as they are
// (each handed out with scene::handle_for).
vantrel::ClrHandle new_enumerator(const std::string& hash, std::vector<std::shared_ptr<clr::Object>> items);

// The bridge classes of every hash; called by register_catalogue once the
// catalogue's types are registered, before the classes with behaviour of
// their own (which may answer GetEnumerator for their own hash).
void register_generic_collections();

} // namespace generic
} // namespace bridge
