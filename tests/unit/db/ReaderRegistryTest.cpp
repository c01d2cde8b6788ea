// The reader registry: a reader registered with the kit is found by its content, and the
// database it fills goes through the one finishing pass, whatever the format.
#include <gtest/gtest.h>

#include <cstring>

#include "drawingkit/db/DbReaders.h"
#include "drawingkit/db/OdDbDatabase.h"

namespace {

bool isTestFormat(const char* data, size_t size) {
  return size >= 4 && std::memcmp(data, "TEST", 4) == 0;
}

// A format that gives one line in a block record of its own and a layout whose block
// record link points at nothing.
void readTestFormat(OdDbDatabase& db, const char* data, size_t size) {
  if (size < 5) throw OdError(eUnexpectedEndOfData);
  auto block = OdRxObjectImpl<OdDbBlockTableRecord>::createObject();
  block->setName("*Model_Space");
  auto line = std::make_unique<DbLine>();
  line->end = {static_cast<double>(data[4] - '0'), 0, 0};
  block->entities.push_back(std::move(line));
  db.addRecord(block);
  auto layout = OdRxObjectImpl<OdDbLayout>::createObject();
  layout->name = "Model";
  layout->blockRecordHandle = kDbDanglingHandle;
  db.addObject(layout);
}

TEST(ReaderRegistry, ReadsByContentThenFinishesTheDatabase) {
  odDbRegisterReader(DbReaderEntry{"TEST", isTestFormat, readTestFormat, eInvalidInput});
  const std::string data = "TEST7";
  ASSERT_NE(odDbFindReader(data.data(), data.size()), nullptr);
  EXPECT_STREQ(odDbFindReader(data.data(), data.size())->name, "TEST");

  OdDbDatabasePtr db = OdDbDatabase::createEmpty();
  odDbReadDrawingData(*db, data.data(), data.size());
  const OdDbBlockTableRecord* model = db->findBlock("*Model_Space");
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->entities.size(), 1u);
  EXPECT_EQ(static_cast<const DbLine&>(*model->entities[0]).end.x, 7.0);
  // The finishing pass: default records, the layout linked by name, a paper layout made.
  EXPECT_NE(db->findLayer("0"), nullptr);
  EXPECT_NE(db->findTextStyle("Standard"), nullptr);
  EXPECT_NE(db->findBlock("*Paper_Space"), nullptr);
  auto* layout = db->objectAs<OdDbLayout>(model->blockLayoutId());
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->name, "Model");
  EXPECT_EQ(db->readStats().repairs.count("layout without its block record matched by name"), 1u);
  EXPECT_FALSE(db->objectAs<OdDbBlockTableRecord>(db->paperSpaceId())->blockLayoutId().isNull());
}

// Whether a file is left in place for its reader is asked of the reader that recognises
// its first bytes, and only of a reader that reads in places.
TEST(ReaderRegistry, AFileIsReadInPlacesOnlyForAReaderThatSaysSo) {
  odDbRegisterReader(DbReaderEntry{"TEST", isTestFormat, readTestFormat, eInvalidInput});
  EXPECT_FALSE(odDbReadsInPlaces("TEST7", 5));
  odDbRegisterReader(DbReaderEntry{"TEST", isTestFormat, readTestFormat, eInvalidInput, true});
  EXPECT_TRUE(odDbReadsInPlaces("TEST7", 5));
  EXPECT_FALSE(odDbReadsInPlaces("TES", 3));
  EXPECT_FALSE(odDbReadsInPlaces("0\nSECTION", 10));
  odDbRegisterReader(DbReaderEntry{"TEST", isTestFormat, readTestFormat, eInvalidInput});
}

TEST(ReaderRegistry, DataNoReaderKnowsIsNotADrawing) {
  OdDbDatabasePtr db = OdDbDatabase::createEmpty();
  const std::string data = "neither DWG nor DXF nor TEST";
  try {
    odDbReadDrawingData(*db, data.data(), data.size());
    FAIL() << "no error";
  } catch (const OdError& e) {
    EXPECT_EQ(e.code(), eNotADrawing);
  }
}

}  // namespace
