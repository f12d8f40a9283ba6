// Objects, items and their kinds, without files.
#include <gtest/gtest.h>
#include <unistd.h>

#include "datadict/TJ_ArrayData.h"
#include "datadict/TJ_Data.h"
#include "datadict/TJ_DataFactory.h"
#include "datadict/TJ_Hint.h"
#include "datadict/TJ_Object.h"

#include "tests/z8_fatal.h"

namespace {

// Counts destructions, to see who releases what.
class CountedData : public tjFloatData {
 public:
  explicit CountedData(const char* label) { SetLabel(label); }
  ~CountedData() override { ++s_destroyed; }
  // Shared by all instances and by every test in the program, so a test that counts has to set it
  // to 0 first.
  static int s_destroyed;
};
int CountedData::s_destroyed = 0;

// Makes the item through the factory, by kind name. The caller owns it until SetData takes it
// over. The value set here clears the default flag unless v is the initial 0.
tjData* Float(const char* label, float v) {
  tjData* d = tjDataFactory<tjData>::Create("Float");
  d->SetLabel(label);
  d->SetDataFloat(v);
  return d;
}

// The label must exist on the object or one of its ancestors, as a null from GetData is
// dereferenced unchecked.
float FloatOf(const tjObject& o, const char* label) { return o.GetData(label)->GetDataFloat(); }

TEST(TjObject, GetDataWalksTheParentChain) {
  // Ancestors are made with new because an object destroys its parent chain. Only the last object
  // of the chain may live on the stack.
  tjObject* grandparent = new tjObject;
  grandparent->SetData(Float("a", 1.0f));
  grandparent->SetData(Float("b", 1.0f));
  grandparent->SetData(Float("c", 1.0f));
  tjObject* parent = new tjObject;
  parent->SetParent(grandparent);
  parent->SetData(Float("b", 2.0f));
  parent->SetData(Float("c", 2.0f));
  tjObject o;
  o.SetParent(parent);
  o.SetData(Float("c", 3.0f));
  // The nearest item wins: "a" exists only on the grandparent and gives 1, "b" stops at the parent
  // with 2, and "c" is the object's own 3.
  EXPECT_EQ(FloatOf(o, "a"), 1.0f);
  EXPECT_EQ(FloatOf(o, "b"), 2.0f);
  EXPECT_EQ(FloatOf(o, "c"), 3.0f);
  EXPECT_EQ(o.GetData("missing"), nullptr);
  // Own items only, in label order.
  EXPECT_EQ(o.GetFirstData()->GetLabel(), "c");
  EXPECT_EQ(o.GetNextData(), nullptr);
  EXPECT_EQ(grandparent->GetFirstData()->GetLabel(), "a");
  EXPECT_EQ(grandparent->GetNextData()->GetLabel(), "b");
  EXPECT_EQ(grandparent->GetNextData()->GetLabel(), "c");
  EXPECT_EQ(grandparent->GetNextData(), nullptr);
}

TEST(TjObject, SetParentRefusesCyclesAndLongChains) {
  // Chains of n objects; the last is the root.
  auto chain = [](int n, std::vector<tjObject*>* all) {
    tjObject* top = nullptr;
    // The first pass links to null and so makes the root. Each later object takes the one before
    // it as parent, and the object returned is the bottom end, with n objects from there up to the
    // root.
    for (int i = 0; i < n; ++i) {
      tjObject* o = new tjObject;
      o->SetParentUnchecked(top);
      top = o;
      all->push_back(o);
    }
    return top;
  };
  std::vector<tjObject*> hundred, more;
  tjObject* h = chain(100, &hundred);
  tjObject* m = chain(101, &more);
  tjObject a, b;
  a.SetParent(h);
  EXPECT_EQ(a.GetParent(), h);  // 100 objects accepted
  b.SetParent(m);
  // The limit counts the objects in the proposed parent's chain, the parent included. A refused
  // call leaves the old parent, here null, so m still belongs to the test.
  EXPECT_EQ(b.GetParent(), nullptr);  // 101 refused
  // Setting null lets go of the chain without destroying it. Otherwise a would destroy h's objects
  // a second time at the end of the test, after the delete below.
  a.SetParent(nullptr);

  tjObject* x = new tjObject;
  tjObject* y = new tjObject;
  y->SetParent(x);
  // x is already y's parent, so accepting this would make GetData search in a circle for a label
  // that does not exist, and destruction would come round to the same object again.
  x->SetParent(y);  // would be a cycle: refused
  EXPECT_EQ(x->GetParent(), nullptr);
  x->SetParent(x);
  EXPECT_EQ(x->GetParent(), nullptr);
  delete y;  // owns x

  delete h;  // an object destroys its chain
  delete m;
}

TEST(TjObject, OwnershipOfItemsAndParents) {
  CountedData::s_destroyed = 0;
  {
    tjObject* parent = new tjObject;
    parent->SetData(new CountedData("p"));
    tjObject o;
    o.SetParent(parent);
    o.SetData(new CountedData("x"));
    o.SetData(new CountedData("x"));  // replaces and releases the first
    EXPECT_EQ(CountedData::s_destroyed, 1);
    tjData* same = o.GetData("x");
    // SetData releases the item it replaces, so it has to notice that both are the same one, or it
    // would keep a pointer to an item it has just destroyed.
    o.SetData(same);  // storing the held item again keeps it
    EXPECT_EQ(CountedData::s_destroyed, 1);
    // Storing null does nothing: "x" stays held and is counted at the end of the block.
    o.SetData(nullptr);
  }
  // The total is the replaced "x", the second "x" with its object, and "p" with the parent that
  // the object owned.
  EXPECT_EQ(CountedData::s_destroyed, 3);  // own item and the parent's
}

TEST(TjObject, CloneFlags) {
  tjObject* grandparent = new tjObject;
  grandparent->SetTypeName("G");
  grandparent->SetData(Float("shared", 1.0f));
  grandparent->SetData(Float("g", 1.0f));
  tjObject* parent = new tjObject;
  parent->SetTypeName("P");
  parent->SetParent(grandparent);
  parent->SetData(Float("shared", 2.0f));
  parent->SetData(Float("both", 2.0f));
  tjObject o;
  o.SetTypeName("O");
  o.SetId(42);
  o.SetParent(parent);
  o.SetData(Float("both", 3.0f));
  o.GetData("both")->SetHint(new tjHint);
  o.GetData("both")->SetStatic(true);

  // Flatten: a farther ancestor's item replaces a nearer one's.
  tjObject* flat = o.Clone(tjObject::c_cloneFlatten);
  EXPECT_EQ(flat->GetParent(), nullptr);
  EXPECT_EQ(flat->GetId(), 42);
  EXPECT_EQ(flat->GetTypeName(), "O");
  EXPECT_EQ(FloatOf(*flat, "shared"), 1.0f);  // the grandparent's, not the parent's
  EXPECT_EQ(FloatOf(*flat, "both"), 3.0f);    // the object's own wins
  EXPECT_EQ(FloatOf(*flat, "g"), 1.0f);
  EXPECT_FALSE(flat->GetData("both")->GetStatic());  // no dictionary information without flag 4
  EXPECT_EQ(flat->GetData("both")->GetHints(), nullptr);
  delete flat;

  tjObject* bare = o.Clone(tjObject::c_cloneNoParent | tjObject::c_cloneDictionaryInfo);
  EXPECT_EQ(bare->GetParent(), nullptr);
  // Without a parent the search ends at the object's own items, and "shared" is found only on
  // ancestors.
  EXPECT_EQ(bare->GetData("shared"), nullptr);
  EXPECT_TRUE(bare->GetData("both")->GetStatic());
  EXPECT_NE(bare->GetData("both")->GetHints(), nullptr);
  delete bare;

  tjObject* deep = o.Clone(0);
  ASSERT_NE(deep->GetParent(), nullptr);
  EXPECT_NE(deep->GetParent(), parent);  // a private copy of the chain
  EXPECT_EQ(deep->GetParent()->GetTypeName(), "P");
  EXPECT_EQ(deep->GetParent()->GetParent()->GetTypeName(), "G");
  // The copied chain keeps both "shared" items and finds the nearer one, 2, where the flattened
  // clone above gave 1.
  EXPECT_EQ(FloatOf(*deep, "shared"), 2.0f);
  delete deep;
}

TEST(TjData, DefaultFlagFollowsChanges) {
  tjObject target;
  // For each kind, setSame stores the value a new item already has and setOther a different one.
  // Link has null in both places, so the checks that need a change are skipped for it.
  struct Case {
    const char* kind;
    void (*setSame)(tjData&);
    void (*setOther)(tjData&);
  } cases[] = {
      {"Enum", [](tjData& d) { d.SetDataEnum(0); }, [](tjData& d) { d.SetDataEnum(2); }},
      {"Integer", [](tjData& d) { d.SetDataLong(0); }, [](tjData& d) { d.SetDataLong(-5); }},
      {"Flag", [](tjData& d) { d.SetDataFlag(0u); }, [](tjData& d) { d.SetDataFlag(4u); }},
      {"Float", [](tjData& d) { d.SetDataFloat(0.0f); }, [](tjData& d) { d.SetDataFloat(0.5f); }},
      {"Bool", [](tjData& d) { d.SetDataBool(false); }, [](tjData& d) { d.SetDataBool(true); }},
      {"String", [](tjData& d) { d.SetDataString(""); }, [](tjData& d) { d.SetDataString("x"); }},
      {"Point", [](tjData& d) { d.SetDataVector(mlVector3D(0, 0, 0, 7)); },  // the fourth word is not compared
       [](tjData& d) { d.SetDataVector(mlVector3D(0, 0, 1)); }},
      {"Quaternion", [](tjData& d) { d.SetDataQuaternion(mlQuaternionIdentity); },
       [](tjData& d) { d.SetDataQuaternion(mlQuaternion(0, 1, 0, 0)); }},
      {"Color", [](tjData& d) { d.SetDataColor(qlColor(0, 0, 0, 1)); },
       [](tjData& d) { d.SetDataColor(qlColor(0, 0, 0, 0.5f)); }},
      {"Link", [](tjData& d) { d.SetDataLink(nullptr); }, [](tjData& d) { d.SetDataLink(nullptr); }},
  };
  for (const Case& c : cases) {
    tjData* d = tjDataFactory<tjData>::Create(c.kind);
    ASSERT_NE(d, nullptr) << c.kind;
    EXPECT_TRUE(d->IsDefault()) << c.kind;
    c.setSame(*d);
    EXPECT_TRUE(d->IsDefault()) << c.kind << ": the value already held";
    if (std::string(c.kind) != "Link") {
      c.setOther(*d);
      EXPECT_FALSE(d->IsDefault()) << c.kind;
      c.setSame(*d);
      // The flag is not worked out again from the value: once a change has cleared it, going back
      // to the first value does not restore it.
      EXPECT_FALSE(d->IsDefault()) << c.kind << ": setting the first value back";
      // A clone keeps the source's flag although its set operation ran.
      d->UseDefault(true);
      c.setOther(*d);
      // The item now holds a changed value that is marked as default. This is the state in which
      // the clone's own set operation would clear the flag if it were not copied afterwards.
      d->UseDefault(true);
      tjData* copy = d->Clone(false);
      EXPECT_TRUE(copy->IsDefault()) << c.kind;
      delete copy;
    }
    delete d;
  }
}

TEST(TjData, KindsAndInitialValues) {
  const char* names[] = {"Enum", "Integer", "Flag", "Float", "Bool", "String", "Point", "Quaternion", "Link",
                         "Spline", "FloatArray", "LinkArray", "BoolArray", "VectorArray", "Color"};
  // The names stand in the order of the kind numbers, so "Enum" must report 0 and "Color" 14. A
  // new kind needs its name at the matching position.
  for (int kind = 0; kind < 15; ++kind) {
    tjData* d = tjDataFactory<tjData>::Create(names[kind]);
    ASSERT_NE(d, nullptr) << names[kind];
    EXPECT_EQ(d->GetKind(), kind) << names[kind];
    EXPECT_TRUE(d->GetLabel().empty());
    EXPECT_EQ(d->GetHints(), nullptr);  // no dictionary information yet
    delete d;
  }
  EXPECT_EQ(tjDataFactory<tjData>::Create("float"), nullptr);  // case-sensitive
  tjQuaternionData q;
  EXPECT_EQ(q.GetDataQuaternion(), mlQuaternionIdentity);
  tjColorData c;
  EXPECT_EQ(c.GetDataColor(), qlColor(0, 0, 0, 1));
  tjLinkData l;
  EXPECT_EQ(l.GetLinkId(), 0xFFFF);
  EXPECT_EQ(l.GetDataLink(), nullptr);

  // A second factory under a registered name stays unregistered.
  tjDataFactory<tjData>* first = tjDataFactory<tjData>::Find("Float");
  {
    // Destroyed at the end of the block, where it must not take the real factory out of the
    // registry. The check after the block covers that.
    tjLongDataFactory impostor("Float");
    EXPECT_EQ(tjDataFactory<tjData>::Find("Float"), first);
    EXPECT_EQ(tjDataFactory<tjData>::s_pRegistry->size(), 15u);
  }
  EXPECT_EQ(tjDataFactory<tjData>::Find("Float"), first);
}

TEST(TjData, LinksHoldObjectAndId) {
  tjObject target;
  target.SetId(17);
  tjLinkData l;
  l.SetLabel("link");
  l.SetDataLink(&target);
  EXPECT_EQ(l.GetDataLink(), &target);
  EXPECT_EQ(l.GetLinkId(), 17);
  EXPECT_FALSE(l.IsDefault());
  tjData* copy = l.Clone(false);
  EXPECT_EQ(copy->GetDataLink(), &target);
  EXPECT_FALSE(copy->IsDefault());
  delete copy;
  // A link's flag follows the pointer: null makes the item default again, whereas other kinds stay
  // changed once they have been set.
  l.SetDataLink(nullptr);
  EXPECT_TRUE(l.IsDefault());
}

TEST(TjData, DictionaryInformation) {
  tjFloatData d;
  EXPECT_FALSE(d.GetStatic());
  EXPECT_EQ(d.GetDictionaryInfo(), nullptr);
  // Setting the mark creates the dictionary information, which did not exist a line earlier.
  d.SetStatic(true);
  EXPECT_TRUE(d.GetStatic());
  tjHint* h = d.GetHints();  // made empty on demand once information exists
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(d.GetHints(), h);
  tjHint* other = new tjHint;
  other->SetIsSlider(true, 1.0f, 2.0f);
  d.SetHint(other);
  EXPECT_EQ(d.GetHints(), other);
  tjFloatData target;
  // The second argument asks for the dictionary information as well. The hint is copied, so each
  // item can release its own.
  d.CloneData(target, true);
  EXPECT_TRUE(target.GetStatic());
  ASSERT_NE(target.GetHints(), nullptr);
  EXPECT_NE(target.GetHints(), other);  // a copy
  EXPECT_EQ(target.GetHints()->GetMaximum(), 2.0f);
}

TEST(TjData, WrongKindIsFatal) {
  // The expected texts are regular expressions, hence the escaped parentheses. The wording has to
  // match what is printed and not the method's type: bool and enumeration access both report int,
  // and GetDataN calls itself SetGetDataN.
  struct Case {
    void (*use)(tjData&);
    const char* message;
  } cases[] = {
      {[](tjData& d) { d.GetDataBool(); }, "tjData::GetDataBool\\(\\): Data labeled \"speed\" is not of type int"},
      {[](tjData& d) { d.SetDataEnum(1); }, "tjData::SetDataEnum\\(\\): Data labeled \"speed\" is not of type int"},
      {[](tjData& d) { d.SetDataFlag(1u); },
       "tjData::SetDataFlag\\(\\): Data labeled \"speed\" is not of type unsigned long"},
      {[](tjData& d) { d.GetDataString(); },
       "tjData::GetDataString\\(\\): Data labeled \"speed\" is not of type zorString"},
      {[](tjData& d) {
         tjObject* o;
         d.GetDataN(0, &o);
       },
       "tjData::SetGetDataN\\(\\): Data labeled \"speed\" is not of type link"},
      {[](tjData& d) { d.GetDataLinkN(0); },
       "tjData::GetDataLinkN\\(\\): Data labeled \"speed\" is not of type Link array"},
      {[](tjData& d) { d.GetDataCountN(); },
       "tjData::GetDataCountN\\(\\): Data labeled \"speed\" is not an array type"},
  };
  for (const Case& c : cases) {
    tjFloatData d;
    d.SetLabel("speed");
    EXPECT_FATAL(c.use(d), c.message);
  }
  tjFloatData f;
  f.SetLabel("speed");
  EXPECT_FATAL(f.GetDataFloatN(0), "is not of type float array");
  tjSplineData spline;
  spline.SetLabel("path");
  // A spline holds a list but does not count as an array. Its length comes from GetDataCount,
  // which returns it through a reference.
  EXPECT_FATAL(spline.GetDataCountN(), "tjData::GetDataCountN\\(\\): Data labeled \"path\" is not an array type");
}

TEST(TjArrays, ElementOperationsAndDefaultFlag) {
  tjFloatArrayData a;
  a.SetLabel("speeds");
  // The contents go from 1 to 0.5, 1 and then to 0.5, 1, 2. Removing index 1 leaves 0.5, 2.
  a.InsertDataFloatN(0, 1.0f);
  a.InsertDataFloatN(0, 0.5f);
  a.InsertDataFloatN(2, 2.0f);  // the count appends
  ASSERT_EQ(a.GetDataCountN(), 3);
  EXPECT_EQ(a.GetDataFloatN(0), 0.5f);
  EXPECT_EQ(a.GetDataFloatN(2), 2.0f);
  a.RemoveDataN(1);
  EXPECT_EQ(a.GetDataFloatN(1), 2.0f);
  EXPECT_FALSE(a.IsDefault());
  a.UseDefault(true);
  a.SetDataFloatN(0, 9.0f);
  EXPECT_TRUE(a.IsDefault());  // setting an element leaves the flag
  tjData* copy = a.Clone(false);
  EXPECT_EQ(copy->GetDataCountN(), 2);
  EXPECT_EQ(copy->GetDataFloatN(0), 9.0f);
  EXPECT_TRUE(copy->IsDefault());
  delete copy;
  // With two elements, index 2 is out of range for reading, although an insertion at that same
  // index would append.
  EXPECT_FATAL(a.GetDataFloatN(2), "index 2 outside the 2 elements of \"speeds\"");
  EXPECT_FATAL(a.InsertDataFloatN(-1, 0.0f), "index -1 outside");

  tjBoolArrayData b;
  // True at multiples of 3: 69 is 3 * 23 and so true, while 68 leaves 2 and is false. The
  // neighbours differ, so an index off by one would show.
  for (int i = 0; i < 70; ++i) b.InsertDataBoolN(i, i % 3 == 0);
  EXPECT_TRUE(b.GetDataBoolN(69));
  EXPECT_FALSE(b.GetDataBoolN(68));
  b.SetDataBoolN(68, true);
  EXPECT_TRUE(b.GetDataBoolN(68));

  tjVectorArrayData v;
  v.InsertDataVectorN(0, mlVector3D(1, 2, 3, 4));
  EXPECT_EQ(v.GetDataVectorN(0).w, 4.0f);  // all four words copied

  tjObject o;
  o.SetId(31);
  tjLinkArrayData l;
  l.InsertDataLinkN(0, &o);
  l.InsertDataLinkN(1, nullptr);
  EXPECT_EQ(l.GetDataLinkN(0), &o);
  EXPECT_EQ(l.GetLinkIdN(0), 31);
  // An element set to null records id 0, unlike a single link that was never set, which holds
  // 0xFFFF.
  EXPECT_EQ(l.GetLinkIdN(1), 0);
}

TEST(TjSpline, KeysAndRemoval) {
  // The spline does not own the objects it points to, so they can live on the stack.
  tjObject a, b;
  a.SetId(1);
  b.SetId(2);
  tjSplineData s;
  // Equal keys and a null object are both accepted: three records share key 1 and one of them has
  // no object.
  s.AddData(1.0f, &a);
  s.AddData(1.0f, &b);
  s.AddData(1.0f, nullptr);
  s.AddData(3.0f, &a);
  int count = 0;
  s.GetDataCount(count);
  EXPECT_EQ(count, 4);
  float key;
  tjObject* o;
  s.GetDataN(3, key, &o);
  EXPECT_EQ(key, 3.0f);
  EXPECT_EQ(o, &a);
  // Takes out the records with keys 1 and 3, leaving b and the null record, both at key 1.
  s.RemoveData(&a);  // every record of that object
  s.GetDataCount(count);
  EXPECT_EQ(count, 2);
  s.UseDefault(true);
  s.RemoveData(7.0f);  // none removed, the flag still cleared
  EXPECT_FALSE(s.IsDefault());
  s.GetDataCount(count);
  EXPECT_EQ(count, 2);
  // Given a key instead of an object, it removes every record with that key, so both remaining
  // ones go at once.
  s.RemoveData(1.0f);
  s.GetDataCount(count);
  EXPECT_EQ(count, 0);
  EXPECT_FATAL(s.GetDataN(0, &o), "index 0 outside the 0 elements");
}

}  // namespace
