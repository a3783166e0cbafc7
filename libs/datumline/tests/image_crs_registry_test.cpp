// The image CRS registry: its edge cases with the exact messages and levels,
// the hidden user information of URL identifiers, and many threads at once.
#define FAKES_NAMESPACE host
#include "referencing_fakes.h"

#include "finder_test_support.h"

#include <datumline/ImageCRSRegistryImpl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace ir = iso::referencing;
using datumline::ImageCRSRegistryImpl;
using Registry = ImageCRSRegistryImpl;
using CRSPtr = boost::shared_ptr<ir::crs::CoordinateReferenceSystem>;
using TransformPtr = boost::shared_ptr<ir::operation::MathTransform>;

CRSPtr Image(const std::u16string &name) { return CRSPtr(new host::FakeImageCRS(name)); }
CRSPtr Ground() { return CRSPtr(new host::FakeGeographicCRS); }
TransformPtr Transform() { return TransformPtr(new host::FakeTransform); }

std::string Trace(const std::string &text) { return "TRACE Datumline.ImageCRSRegistryImplImpl: " + text; }
std::string Warning(const std::string &text) { return "WARNING Datumline.ImageCRSRegistryImplImpl: " + text; }

class ImageCRSRegistry : public ::testing::Test {
 protected:
  void SetUp() override { Registry::ClearRegistry(); }
  void TearDown() override { Registry::ClearRegistry(); }
};

TEST_F(ImageCRSRegistry, RegistersOncePerFullIDAndAnswersTheOldestRegistration) {
  finder_test::LogCapture log("TRACE");
  const CRSPtr image = Image(u"img1"), sameName = Image(u"img1");
  const CRSPtr ground1 = Ground(), ground2 = Ground();
  const TransformPtr toImage1 = Transform(), toImage2 = Transform();

  Registry::RegisterImageCRS(u"id1", image, ground1, toImage1);
  Registry::RegisterImageCRS(u"id1", image, ground2, toImage2);  // kept out
  EXPECT_EQ(Registry::GetGroundCRS(image), ground1);
  EXPECT_EQ(Registry::GetG2I(image), toImage1);
  // Another object of the same name is the same image.
  Registry::RegisterImageCRS(u"id2", sameName, ground2, toImage2);
  EXPECT_TRUE(Registry::IsRegistered(sameName));
  EXPECT_TRUE(Registry::HasRegisteredGroundCRS(image));
  EXPECT_EQ(Registry::GetGroundCRS(sameName), ground1);
  EXPECT_EQ(Registry::GetG2I(image), toImage1);

  EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                             Trace("Registering ImageCRS -- FullID =id1"),
                             Trace("ImageCRS (img1) was registered for the first time"),
                             Trace("Registering ImageCRS -- FullID =id1"),
                             Trace("id1 is already registered...moving on"),
                             Trace("Registering ImageCRS -- FullID =id2"),
                             Trace("ImageCRS (img1) is already registered, but with a different ID. Also registering "
                                   "it with ID=id2"),
                             Warning("More then one registration for img1 returning GroundCRS from 1st registration"),
                             Warning("More then one registration for img1 returning ground2image from 1st "
                                     "registration"),
                         }));
}

TEST_F(ImageCRSRegistry, AskingNeitherRegistersNorLogs) {
  finder_test::LogCapture log("TRACE");
  const CRSPtr image = Image(u"img2");
  EXPECT_FALSE(Registry::IsRegistered(image));
  EXPECT_FALSE(Registry::GetGroundCRS(image));
  EXPECT_FALSE(Registry::GetG2I(image));
  EXPECT_FALSE(Registry::IsRegistered(image));
  EXPECT_TRUE(log.Lines().empty());
  Registry::RegisterImageCRS(u"id", image, Ground(), Transform());
  EXPECT_EQ(log.Lines().back(), Trace("ImageCRS (img2) was registered for the first time"));
}

TEST_F(ImageCRSRegistry, WhatIsNoImageCRSIsIgnored) {
  finder_test::LogCapture log("TRACE");
  for (const CRSPtr &notImage : {Ground(), CRSPtr()}) {
    Registry::RegisterImageCRS(u"id", notImage, Ground(), Transform());
    EXPECT_FALSE(Registry::IsRegistered(notImage));
    EXPECT_FALSE(Registry::HasRegisteredGroundCRS(notImage));
    EXPECT_FALSE(Registry::GetGroundCRS(notImage));
    EXPECT_FALSE(Registry::GetG2I(notImage));
  }
  Registry::ClearRegistry(u"id");
  EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ImageCRSRegistry, ClearingByFullIDRemovesOneRegistrationInNameOrder) {
  const CRSPtr first = Image(u"a-image"), second = Image(u"b-image");
  const CRSPtr ground = Ground();
  Registry::RegisterImageCRS(u"shared", second, ground, Transform());
  Registry::RegisterImageCRS(u"shared", first, ground, Transform());
  Registry::RegisterImageCRS(u"own", second, ground, Transform());
  finder_test::LogCapture log("TRACE");
  Registry::ClearRegistry(u"shared");  // the entry that sorts first
  EXPECT_FALSE(Registry::IsRegistered(first));
  EXPECT_TRUE(Registry::IsRegistered(second));
  Registry::ClearRegistry(u"shared");
  EXPECT_TRUE(Registry::IsRegistered(second));  // still under "own"
  EXPECT_EQ(Registry::GetGroundCRS(second), ground);
  Registry::ClearRegistry(u"absent");
  Registry::ClearRegistry(u"own");
  EXPECT_FALSE(Registry::IsRegistered(second));
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{Trace("Clearing ImageCRS (shared) from the registry"),
                                                   Trace("Clearing ImageCRS (shared) from the registry"),
                                                   Trace("Clearing ImageCRS (own) from the registry")}));
  Registry::RegisterImageCRS(u"again", first, ground, Transform());
  Registry::ClearRegistry();
  Registry::ClearRegistry();
  EXPECT_FALSE(Registry::IsRegistered(first));
  EXPECT_FALSE(Registry::GetG2I(first));
}

TEST_F(ImageCRSRegistry, MessagesFollowTheirLevels) {
  const CRSPtr image = Image(u"img3");
  {
    finder_test::LogCapture log("WARNING");
    Registry::RegisterImageCRS(u"one", image, Ground(), Transform());
    Registry::RegisterImageCRS(u"two", image, Ground(), Transform());
    Registry::GetGroundCRS(image);
    Registry::ClearRegistry(u"two");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{Warning(
                               "More then one registration for img3 returning GroundCRS from 1st registration")}));
  }
  {
    finder_test::LogCapture log("OFF");
    Registry::RegisterImageCRS(u"two", image, Ground(), Transform());
    Registry::GetG2I(image);
    Registry::ClearRegistry(u"two");
    EXPECT_TRUE(log.Lines().empty());
  }
}

// A URL's user information stays out of the messages; the stored fullID
// keeps it.
TEST_F(ImageCRSRegistry, MessagesShowURLsWithoutUserInformation) {
  struct Case {
    std::u16string fullID;
    std::u16string shown;
  } cases[] = {{u"/data/img.tif", u"/data/img.tif"},
               {u"https://user:secret@host/img.tif", u"https://host/img.tif"},
               {u"ftp://user@host", u"ftp://host"},
               {u"s3://key:secret@bucket?sig=a@b", u"s3://bucket?sig=a@b"},
               {u"https://host/path@x", u"https://host/path@x"},
               {u"file:///tmp/a@b", u"file:///tmp/a@b"},
               {u"name with @ but no scheme", u"name with @ but no scheme"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(finder_test::U8(c.fullID));
    EXPECT_EQ(Registry::DisplayID(c.fullID), c.shown);
  }
  finder_test::LogCapture log("TRACE");
  const CRSPtr image = Image(u"img4");
  Registry::RegisterImageCRS(u"https://user:secret@host/img.tif", image, Ground(), Transform());
  Registry::ClearRegistry(u"https://host/img.tif");  // not the stored fullID
  EXPECT_TRUE(Registry::IsRegistered(image));
  Registry::ClearRegistry(u"https://user:secret@host/img.tif");
  EXPECT_FALSE(Registry::IsRegistered(image));
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{Trace("Registering ImageCRS -- FullID =https://host/img.tif"),
                                      Trace("ImageCRS (img4) was registered for the first time"),
                                      Trace("Clearing ImageCRS (https://host/img.tif) from the registry")}));
}

// An image CRS whose name cannot be read: the error leaves the operation,
// nothing changes and the registry stays usable.
class NamelessImageCRS : public host::FakeImageCRS {
 public:
  boost::shared_ptr<iso::metadata::referencing::Identifier> getName() const override {
    throw std::runtime_error("Not Implemented");
  }
};

TEST_F(ImageCRSRegistry, ANameThatCannotBeReadLeavesTheRegistryUnchanged) {
  const CRSPtr nameless(new NamelessImageCRS);
  EXPECT_THROW(Registry::RegisterImageCRS(u"id", nameless, Ground(), Transform()), std::runtime_error);
  EXPECT_THROW(Registry::IsRegistered(nameless), std::runtime_error);
  const CRSPtr image = Image(u"img5");
  Registry::RegisterImageCRS(u"id", image, Ground(), Transform());
  EXPECT_TRUE(Registry::IsRegistered(image));
}

TEST_F(ImageCRSRegistry, SixteenThreadsRegisterLookUpAndClear) {
  constexpr int kThreads = 16, kRounds = 200;
  std::vector<CRSPtr> images, grounds;
  for (int i = 0; i < kThreads; ++i) {
    images.push_back(Image(std::u16string(u"thread-") + char16_t(u'A' + i)));
    grounds.push_back(Ground());
  }
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      for (int n = 0; n < kRounds; ++n) {
        const std::u16string id = std::u16string(u"id-") + char16_t(u'A' + i) + u"-" + char16_t(u'0' + n % 10);
        Registry::RegisterImageCRS(id, images[i], grounds[i], Transform());
        const CRSPtr ground = Registry::GetGroundCRS(images[i]);
        if (ground && ground != grounds[i]) ++wrong;  // empty only after another thread cleared all
        Registry::GetG2I(images[i]);
        Registry::IsRegistered(images[i]);
        Registry::ClearRegistry(id);
        if (i == 0 && n % 50 == 0) Registry::ClearRegistry();
      }
    });
  }
  go = true;
  for (auto &t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  for (const CRSPtr &image : images) EXPECT_FALSE(Registry::IsRegistered(image));
}

}  // namespace
