#include "framework/relation_handler.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "filesvc/transactions/transaction_framing.h"
#include "framework/file_handler_test_support.h"
#include "textdriver/ascii_driver.h"
#include "platform/test_names.h"

namespace kv::framework {
namespace {

using test_support::DictionaryHandler;
using test_support::HandlerTest;
using test_support::TextOf;

// A relation handler whose relations a test gives.
class TreeRelations : public RelationHandler {
 public:
  void LoadRelations() override {
    if (load) load(*this);
  }
  std::function<void(RelationHandler&)> load;
};

// Three related files: regions, their countries, and the countries' cities.
// A country links to its region by its region code; a city links to its
// country by region and country code, so that a region's new code reaches
// the cities through the countries.
//   REGION  RGN:CODE STRING(2), RGN:NAME STRING(8)     key RGN:CODEKEY (code)
//   COUNTRY CTY:CODE STRING(2), CTY:REGION STRING(2)   key CTY:REGIONKEY (region, code)
//   CITY    CIT:NAME STRING(8), CIT:REGION STRING(2), CIT:COUNTRY STRING(2)
//                                                      key CIT:LINKKEY (region, country, name)
class RelationHandlerTest : public HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    region_ = &Declare("REGION", {{"RGN:CODE", 18, 2}, {"RGN:NAME", 18, 8}},
                       {{"RGN:CODEKEY", 0, {1}}});
    country_ = &Declare("COUNTRY", {{"CTY:CODE", 18, 2}, {"CTY:REGION", 18, 2}},
                        {{"CTY:REGIONKEY", 0, {2, 1}}});
    city_ = &Declare("CITY", {{"CIT:NAME", 18, 8}, {"CIT:REGION", 18, 2}, {"CIT:COUNTRY", 18, 2}},
                     {{"CIT:LINKKEY", 0, {2, 3, 1}}});
    region_h_ = HandlerFor(*region_, {{0, "by Code", 0}});
    country_h_ = HandlerFor(*country_, {{0, "by Region", 0}});
    city_h_ = HandlerFor(*city_, {{0, "by Country", 0}});
  }

  void TearDown() override {
    for (TreeRelations* r : {&region_r_, &country_r_, &city_r_}) r->Kill();
    for (DictionaryHandler* h : {region_h_.get(), country_h_.get(), city_h_.get()}) h->Kill();
    HandlerTest::TearDown();
  }

  // Region -> country -> city with these modes, and each child back to its
  // parent without a key (a relation the open cascade follows, and no
  // change does).
  void Relate(uint8_t country_update, uint8_t country_delete, uint8_t city_update,
              uint8_t city_delete, uint8_t use_logout) {
    region_r_.Init(*region_h_, use_logout);
    country_r_.Init(*country_h_, use_logout);
    city_r_.Init(*city_h_, use_logout);
    region_r_.load = [=, this](RelationHandler& r) {
      r.AddRelation(country_r_, country_->key(0), country_update, country_delete,
                    {{region_h_->Field(1), country_h_->Field(2)}});
    };
    country_r_.load = [=, this](RelationHandler& r) {
      r.AddRelation(city_r_, city_->key(0), city_update, city_delete,
                    {{country_h_->Field(2), city_h_->Field(2)},
                     {country_h_->Field(1), city_h_->Field(3)}});
      r.AddRelation(region_r_, nullptr, kRelationNone, kRelationNone,
                    {{country_h_->Field(2), region_h_->Field(1)}});
    };
    city_r_.load = [=, this](RelationHandler& r) {
      r.AddRelation(country_r_, nullptr, kRelationNone, kRelationNone,
                    {{city_h_->Field(3), country_h_->Field(1)}});
    };
  }

  void Fill() {
    for (const char* code : {"AS", "EU"}) {
      SetString(*region_, 0, 2, code);
      SetString(*region_, 2, 8, "region");
      ASSERT_EQ(region_h_->Insert(), 0);
    }
    for (auto [code, region] : {std::pair{"DE", "EU"}, {"FR", "EU"}, {"JP", "AS"}}) {
      SetString(*country_, 0, 2, code);
      SetString(*country_, 2, 2, region);
      ASSERT_EQ(country_h_->Insert(), 0);
    }
    // DE has no cities, so that its change is written before FR's cities
    // are looked at.
    for (auto [name, region, country] :
         {std::tuple{"Paris", "EU", "FR"}, {"Lyon", "EU", "FR"}, {"Tokyo", "AS", "JP"}}) {
      SetString(*city_, 0, 8, name);
      SetString(*city_, 8, 2, region);
      SetString(*city_, 10, 2, country);
      ASSERT_EQ(city_h_->Insert(), 0);
    }
  }

  // Reads region `code` and snapshots its links, as a form does.
  void ReadRegion(const char* code) {
    SetString(*region_, 0, 2, code);
    ASSERT_EQ(region_h_->Fetch(*region_->key(0)), 0);
    region_r_.SnapshotLinks();
  }

  // Every record of a file as "a/b/..." texts of its string fields, in key
  // order.
  std::set<std::string> All(filesvc::OwnedDeclaration& d, const std::vector<size_t>& sizes) {
    std::set<std::string> out;
    filesvc::SetFile(d.file());
    for (;;) {
      filesvc::Next(d.file());
      if (filesvc::ErrorCode() != 0) break;
      std::string row;
      size_t at = 0;
      for (size_t size : sizes) {
        if (!row.empty()) row += "/";
        row += GetString(d, at, size);
        at += size;
      }
      out.insert(row);
    }
    return out;
  }
  std::set<std::string> Regions() { return All(*region_, {2}); }
  std::set<std::string> Countries() { return All(*country_, {2, 2}); }
  std::set<std::string> Cities() { return All(*city_, {8, 2, 2}); }

  filesvc::OwnedDeclaration* region_ = nullptr;
  filesvc::OwnedDeclaration* country_ = nullptr;
  filesvc::OwnedDeclaration* city_ = nullptr;
  std::unique_ptr<DictionaryHandler> region_h_, country_h_, city_h_;
  TreeRelations region_r_, country_r_, city_r_;
};

TEST_F(RelationHandlerTest, TheOpenCascadeCountsEachFileOnceAndTheCloseUndoesExactlyThat) {
  Relate(kRelationCascade, kRelationCascade, kRelationCascade, kRelationCascade, 0);
  RunScripted("", [&] {
    Fill();
    ASSERT_EQ(city_h_->Open(), 0);  // opened by someone else beforehand
    const int32_t region_before = region_h_->OpenCount();
    const int32_t country_before = country_h_->OpenCount();
    const int32_t city_before = city_h_->OpenCount();
    // A caller's open: this file physically, its relations only counted.
    EXPECT_EQ(region_r_.Open(0), 0);
    EXPECT_EQ(region_h_->OpenCount(), region_before + 1);
    EXPECT_EQ(country_h_->OpenCount(), country_before + 1);
    EXPECT_EQ(city_h_->OpenCount(), city_before);  // the country's relations stay unloaded
    EXPECT_EQ(region_r_.Close(0), 0);
    EXPECT_EQ(region_h_->OpenCount(), region_before);
    EXPECT_EQ(country_h_->OpenCount(), country_before);
    // OpenAll reaches the whole tree, cycles included, each file once.
    EXPECT_EQ(region_r_.OpenAll(0), 0);
    EXPECT_EQ(region_h_->OpenCount(), region_before + 1);
    EXPECT_EQ(country_h_->OpenCount(), country_before + 1);
    EXPECT_EQ(city_h_->OpenCount(), city_before + 1);
    EXPECT_EQ(region_r_.Close(0), 0);
    EXPECT_EQ(region_h_->OpenCount(), region_before);
    EXPECT_EQ(country_h_->OpenCount(), country_before);
    EXPECT_EQ(city_h_->OpenCount(), city_before);  // still open for whoever opened it
    EXPECT_EQ(city_h_->USED, 1);
  });
}


// The quick-scan setting reaches the files of the tree once each, along the
// relations that the propagation names: 1 those without a key of the
// related file, 2 those with one, 3 all of them. A handler reached again
// through a cycle sends once more before it sees that it was visited, and
// goes no further.
TEST_F(RelationHandlerTest, QuickScanFollowsTheRelationsThePropagationNames) {
  Relate(kRelationCascade, kRelationCascade, kRelationCascade, kRelationCascade, 0);
  struct Case {
    uint8_t propagation;
    size_t region, country, city;
  };
  const Case cases[] = {{0, 1, 0, 0}, {1, 1, 0, 0}, {2, 1, 1, 1}, {3, 2, 2, 1}};
  RunScripted("", [&] {
    Fill();
    ASSERT_EQ(region_r_.OpenAll(0), 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.propagation));
      for (DictionaryHandler* h : {region_h_.get(), country_h_.get(), city_h_.get()}) h->sent.clear();
      region_r_.SendQuickScan(1, c.propagation);
      EXPECT_EQ(region_h_->sent.size(), c.region);
      EXPECT_EQ(country_h_->sent.size(), c.country);
      EXPECT_EQ(city_h_->sent.size(), c.city);
      for (const std::string& text : region_h_->sent) EXPECT_EQ(text, "QUICKSCAN=on");
    }
    country_h_->sent.clear();
    country_r_.SendQuickScan(0, 1);  // the country's keyless relation leads to the region
    EXPECT_EQ(country_h_->sent, std::vector<std::string>{"QUICKSCAN=off"});
    EXPECT_EQ(region_h_->sent.back(), "QUICKSCAN=off");
    EXPECT_EQ(region_r_.Close(0), 0);
  });
}

// A file whose driver has no transactions: the first attempt to join turns
// transactions off for the handler, quietly, and joining succeeds.
TEST_F(RelationHandlerTest, ADriverWithoutTransactionsTurnsThemOffAtTheFirstJoin) {
  auto log = filesvc::MakeErrorLogDeclaration(textdriver::AsciiDriverEntry);
  test_support::DictionaryHandler h(*log, *reporter_, {});
  h.Init();
  RelationHandler r;
  r.Init(h, 1);
  uint8_t first = 99;
  uint8_t second = 99;
  const auto t = RunScripted("", [&] {
    first = r.JoinForUpdate();
    second = r.JoinForDelete();
  });
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(r.USELOGOUT, 0);
  EXPECT_TRUE(Captions(t).empty());
  r.Kill();
  h.Kill();
  filesvc::Destroy(log->file(), 0);
}

// Without and with transactions: the change of a region's code reaches its
// countries and, through them, their cities; other regions stay as they are.
class CascadeUpdate : public RelationHandlerTest, public testing::WithParamInterface<uint8_t> {};

TEST_P(CascadeUpdate, ANewRegionCodeReachesCountriesAndCities) {
  Relate(kRelationCascade, kRelationNone, kRelationCascade, kRelationNone, GetParam());
  uint8_t level = 99;
  const auto t = RunScripted("", [&] {
    Fill();
    ReadRegion("EU");
    SetString(*region_, 0, 2, "EX");
    level = region_r_.Update(0);
    EXPECT_EQ(filesvc::ThreadTransaction(), nullptr);
  });
  EXPECT_EQ(level, 0);
  EXPECT_TRUE(Captions(t).empty());
  RunScripted("", [&] {
    EXPECT_EQ(Regions(), (std::set<std::string>{"AS", "EX"}));
    EXPECT_EQ(Countries(), (std::set<std::string>{"DE/EX", "FR/EX", "JP/AS"}));
    EXPECT_EQ(Cities(), (std::set<std::string>{"Paris/EX/FR", "Lyon/EX/FR", "Tokyo/AS/JP"}));
  });
}

INSTANTIATE_TEST_SUITE_P(Transactions, CascadeUpdate, testing::Values(0, 1),
    [](const auto& info) { return std::string(info.param != 0 ? "InATransaction" : "WithoutTransaction"); });

TEST_F(RelationHandlerTest, AnUpdateThatKeepsTheLinkingValuesTouchesNoRelatedRecord) {
  Relate(kRelationCascade, kRelationNone, kRelationRestrict, kRelationNone, 1);
  uint8_t level = 99;
  const auto t = RunScripted("", [&] {
    Fill();
    ReadRegion("EU");
    SetString(*region_, 2, 8, "Europe");
    level = region_r_.Update(0);
  });
  EXPECT_EQ(level, 0);
  EXPECT_TRUE(Captions(t).empty());  // the restrict below was never reached
  RunScripted("", [&] {
    SetString(*region_, 0, 2, "EU");
    ASSERT_EQ(region_h_->Fetch(*region_->key(0)), 0);
    EXPECT_EQ(GetString(*region_, 2, 8), "Europe");
    EXPECT_EQ(Countries(), (std::set<std::string>{"DE/EU", "FR/EU", "JP/AS"}));
  });
}

// A restrict relation two levels down refuses the change after the region
// and one country were already written: the transaction takes all of it
// back, and the region's buffer gets its old code again.
TEST_F(RelationHandlerTest, ARestrictDeepInTheTreeRollsTheWholeUpdateBack) {
  Relate(kRelationCascade, kRelationNone, kRelationRestrict, kRelationNone, 1);
  uint8_t level = 0;
  std::string buffer_after;
  const auto t = RunScripted("", [&] {
    Fill();
    ReadRegion("EU");
    SetString(*region_, 0, 2, "EX");
    level = region_r_.Update(0);
    buffer_after = GetString(*region_, 0, 2);
    EXPECT_EQ(filesvc::ThreadTransaction(), nullptr);
  });
  EXPECT_EQ(level, kLevelNotify);
  EXPECT_EQ(buffer_after, "EU");
  const auto boxes = EntriesOf(t, "message_box");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(TextOf(boxes[0], "caption"), "Referential Integrity Update Error");
  RunScripted("", [&] {
    EXPECT_EQ(Regions(), (std::set<std::string>{"AS", "EU"}));
    EXPECT_EQ(Countries(), (std::set<std::string>{"DE/EU", "FR/EU", "JP/AS"}));
    EXPECT_EQ(Cities(), (std::set<std::string>{"Paris/EU/FR", "Lyon/EU/FR", "Tokyo/AS/JP"}));
  });
}

TEST_F(RelationHandlerTest, ACascadingDeleteRemovesTheRegionsCountriesAndTheirCities) {
  Relate(kRelationNone, kRelationCascade, kRelationNone, kRelationCascade, 1);
  uint8_t level = 99;
  const auto t = RunScripted("", [&] {
    Fill();
    ReadRegion("EU");
    level = region_r_.Delete(0);
  });
  EXPECT_EQ(level, 0);
  EXPECT_TRUE(Captions(t).empty());
  RunScripted("", [&] {
    EXPECT_EQ(Regions(), (std::set<std::string>{"AS"}));
    EXPECT_EQ(Countries(), (std::set<std::string>{"JP/AS"}));
    EXPECT_EQ(Cities(), (std::set<std::string>{"Tokyo/AS/JP"}));
  });
}

TEST_F(RelationHandlerTest, AClearingDeleteLeavesTheChildrenWithEmptyLinks) {
  Relate(kRelationNone, kRelationClear, kRelationCascade, kRelationNone, 1);
  uint8_t level = 99;
  RunScripted("", [&] {
    Fill();
    ReadRegion("EU");
    level = region_r_.Delete(0);
  });
  EXPECT_EQ(level, 0);
  RunScripted("", [&] {
    EXPECT_EQ(Regions(), (std::set<std::string>{"AS"}));
    EXPECT_EQ(Countries(), (std::set<std::string>{"DE/", "FR/", "JP/AS"}));
    // The cleared countries carried their new (empty) region on to their
    // cities.
    EXPECT_EQ(Cities(), (std::set<std::string>{"Paris//FR", "Lyon//FR", "Tokyo/AS/JP"}));
  });
}

TEST_F(RelationHandlerTest, ARestrictedDeleteIsRefusedAndNothingGoes) {
  Relate(kRelationNone, kRelationCascade, kRelationNone, kRelationRestrict, 1);
  uint8_t level = 0;
  const auto t = RunScripted("", [&] {
    Fill();
    ReadRegion("EU");
    level = region_r_.Delete(0);
  });
  EXPECT_EQ(level, kLevelNotify);
  EXPECT_EQ(Captions(t), std::vector<std::string>{"Referential Integrity Delete Error"});
  RunScripted("", [&] {
    EXPECT_EQ(Regions(), (std::set<std::string>{"AS", "EU"}));
    EXPECT_EQ(Countries(), (std::set<std::string>{"DE/EU", "FR/EU", "JP/AS"}));
  });
}

TEST_F(RelationHandlerTest, ARefusedConfirmationDeletesNothing) {
  Relate(kRelationNone, kRelationCascade, kRelationNone, kRelationCascade, 0);
  uint8_t level = 0;
  const auto t = RunScripted("answer No \"Confirm Delete\"\n", [&] {
    Fill();
    ReadRegion("EU");
    level = region_r_.Delete(1);
  });
  EXPECT_EQ(level, kLevelCancel);
  EXPECT_EQ(Captions(t), std::vector<std::string>{"Confirm Delete"});
  RunScripted("", [&] { EXPECT_EQ(Regions(), (std::set<std::string>{"AS", "EU"})); });
}

}  // namespace
}  // namespace kv::framework
