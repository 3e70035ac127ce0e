/*
 * Drives ComDispatch against a fake automation object that records the calls it receives. The
 * fixture registers that object under a ProgId. A test then gives the fake its values, methods or
 * failures, acts through a dispatcher, and checks what arrived: flags, argument types, lookup
 * counts or exception text. The interface table test uses the same fake through a cookie, and the
 * last test needs no object because it only checks text helpers.
 */
#include <gtest/gtest.h>

#include "core/comdispatch.h"
#include "support/fake_automation.h"
#include "support/fixture.h"

using qortest::FakeAutomationObject;
namespace am = qor::automation;

namespace {

class ComDispatchTest : public qortest::QorTest
{
protected:
    void SetUp() override
    {
        QorTest::SetUp();
        fake = new FakeAutomationObject();
        holder = am::DispatchPtr(fake);
        am::RegisterProgId(L"Test.Driver", [this] {
            // The caller receives a reference of its own, as COM expects of a returned interface
            // pointer. Without this, releasing the created object would use up a reference held
            // elsewhere.
            fake->AddRef();
            return static_cast<am::IDispatch *>(fake);
        });
    }
    void TearDown() override
    {
        // The registered factory captures this, so it must be gone before the fixture is
        // destroyed.
        am::ResetRegistry();
        QorTest::TearDown();
    }

    FakeAutomationObject *fake = nullptr;
    am::DispatchPtr holder;
};

TEST_F(ComDispatchTest, CreatesOnlyRegisteredProgIdsAndOnlyIntoAnEmptyDispatcher)
{
    ComDispatch unknown;
    EXPECT_FALSE(unknown.CreateFromProgId(L"No.Such.Driver"));
    EXPECT_EQ(unknown.IDisp(), nullptr);

    ComDispatch d;
    ASSERT_TRUE(d.CreateFromProgId(L"Test.Driver"));
    EXPECT_EQ(d.IDisp(), fake);
    // A second creation would drop the first object's reference.
    EXPECT_FALSE(d.CreateFromProgId(L"Test.Driver"));
}

TEST_F(ComDispatchTest, NameLookupsGoThroughTheCacheAndUnknownMembersMakeNoCall)
{
    fake->SetValue(L"Name", VARIANT::Str(L"Fake"));
    DispatchIdCache cache;
    ComDispatch d(fake, &cache);
    VARIANT v;
    EXPECT_FALSE(d.GetProperty(&v, L"Missing"));
    EXPECT_TRUE(fake->Calls().empty());

    ASSERT_TRUE(d.GetProperty(&v, L"Name"));
    EXPECT_EQ(v.bstrVal, L"Fake");
    // Counted after the first read has filled the cache. The second dispatcher shares that cache,
    // so the count must stay put, while both reads still reach the object and leave two recorded
    // calls.
    int lookups = fake->NameLookups();
    ComDispatch second(fake, &cache);
    ASSERT_TRUE(second.GetProperty(&v, L"Name"));
    EXPECT_EQ(fake->NameLookups(), lookups);
    EXPECT_EQ(fake->Calls(L"Name").size(), 2u);
}

TEST_F(ComDispatchTest, ArgumentsArePackedWithTheTypesAndOrderTheDriverExpects)
{
    fake->SetMethod(L"SlewToCoordinates", nullptr);
    fake->SetMethod(L"PulseGuide", nullptr);
    fake->SetMethod(L"RegisteredDevices", nullptr);
    fake->SetValue(L"Connected", VARIANT::Bool(false));
    fake->SetValue(L"DeviceType", VARIANT::Str(L""));
    fake->SetValue(L"Item", VARIANT::Str(L"x"));
    ComDispatch d(fake, nullptr);
    // Looking up ids beforehand covers the overloads that take a DISPID. Lookups are not recorded
    // as calls, so the six calls below are three methods, two puts and one get.
    DISPID slew, pulse;
    ASSERT_TRUE(d.LookupDispatchId(slew, L"SlewToCoordinates"));
    ASSERT_TRUE(d.LookupDispatchId(pulse, L"PulseGuide"));
    VARIANT r;
    ASSERT_TRUE(d.CallMethod(&r, slew, 10.5, -20.25));
    ASSERT_TRUE(d.CallMethod(&r, pulse, short(3), int32_t(750)));
    ASSERT_TRUE(d.CallMethod(&r, L"RegisteredDevices", L"Telescope"));
    ASSERT_TRUE(d.SetProperty(L"Connected", true));
    ASSERT_TRUE(d.SetProperty(L"DeviceType", std::wstring(L"Camera")));
    ASSERT_TRUE(d.GetProperty(&r, L"Item", 4));

    auto calls = fake->Calls();
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].flags, am::DISPATCH_METHOD);
    EXPECT_EQ(calls[0].args[0].vt, am::VT_R8);
    EXPECT_EQ(calls[0].args[0].dblVal, 10.5);
    EXPECT_EQ(calls[0].args[1].dblVal, -20.25);
    EXPECT_EQ(calls[1].args[0].vt, am::VT_I2);
    EXPECT_EQ(calls[1].args[0].iVal, 3);
    EXPECT_EQ(calls[1].args[1].vt, am::VT_I4);
    EXPECT_EQ(calls[1].args[1].lVal, 750);
    EXPECT_EQ(calls[2].args[0].vt, am::VT_BSTR);
    EXPECT_EQ(calls[2].args[0].bstrVal, L"Telescope");
    EXPECT_EQ(calls[3].flags, am::DISPATCH_PROPERTYPUT);
    EXPECT_EQ(calls[3].args[0].vt, am::VT_BOOL);
    // Automation's true is -1, all sixteen bits set, not 1.
    EXPECT_EQ(calls[3].args[0].boolVal, -1);
    // A property put has to pass its new value as the named argument DISPID_PROPERTYPUT.
    EXPECT_EQ(calls[3].named, std::vector<am::DISPID>{am::DISPID_PROPERTYPUT});
    EXPECT_EQ(calls[4].args[0].bstrVal, L"Camera");
    EXPECT_EQ(calls[5].flags, am::DISPATCH_PROPERTYGET);
    // The index 4 of a property read travels as VT_INT, whereas the int32_t 750 given to a method
    // travels as VT_I4.
    EXPECT_EQ(calls[5].args[0].vt, am::VT_INT);
    EXPECT_EQ(calls[5].args[0].intVal, 4);
}

TEST_F(ComDispatchTest, ExceptionTextBelongsToTheLastCallOnly)
{
    fake->SetValue(L"Declination", VARIANT::R8(12.0));
    // Fails without touching the EXCEPINFO, so any text seen afterwards could only be left over
    // from the earlier call.
    fake->SetMethod(L"Broken", [](const std::vector<VARIANT> &, VARIANT &, EXCEPINFO &) { return am::E_FAIL; });
    fake->Fail(L"Declination", L"Fake.Telescope", L"not tracking");
    ComDispatch d(fake, nullptr);
    VARIANT v;
    EXPECT_FALSE(d.GetProperty(&v, L"Declination"));
    EXPECT_EQ(FormatExcepInfo("GetDeclination", d.Excep()), "GetDeclination:\n(Fake.Telescope) not tracking");
    // A failure without exception information, and a missing member, show no earlier text.
    EXPECT_FALSE(d.CallMethod(&v, L"Broken"));
    EXPECT_EQ(FormatExcepInfo(d.Excep()), "() ");
    // Fills the exception text again. After the Broken call it was already empty, so the check on
    // the missing member would otherwise prove nothing.
    fake->Fail(L"Declination", L"S", L"D");
    EXPECT_FALSE(d.GetProperty(&v, L"Declination"));
    EXPECT_FALSE(d.GetProperty(&v, L"Missing"));
    EXPECT_TRUE(d.Excep().bstrDescription.empty());
}

TEST_F(ComDispatchTest, InterfaceTableHandsOutRegisteredObjectsAndFailsWithItsText)
{
    IGlobalInterfaceTable *table = nullptr;
    ASSERT_FALSE(am::Failed(am::CreateGlobalInterfaceTable(&table)));
    uint32_t cookie = 0;
    ASSERT_FALSE(am::Failed(table->RegisterInterfaceInGlobal(fake, cookie)));
    EXPECT_NE(cookie, 0u);
    {
        GitDispatchRef ref(table, cookie);
        EXPECT_EQ(ref.Get(), fake);
    }
    ASSERT_FALSE(am::Failed(table->RevokeInterfaceFromGlobal(cookie)));
    try
    {
        GitDispatchRef ref(table, cookie);
        // FAIL records the failure and returns without throwing, so the handler below sees only
        // what the constructor throws.
        FAIL() << "a revoked cookie gave an object";
    }
    catch (const wxString &msg)
    {
        EXPECT_EQ(msg, "Error thrown from cam_ascomlate:57->ASCOM Camera: Cannot get interface with Global Interface "
                       "Table");
    }
}

TEST(ComDispatchText, ChooserEntryAndDisplayNames)
{
    EXPECT_TRUE(IsChooser("ASCOM Telescope Chooser"));
    // The match is case-sensitive and may fall anywhere in the text: the capitalised word counts
    // here, and the all-lowercase entry below is refused.
    EXPECT_TRUE(IsChooser("my chooser Chooser x"));
    EXPECT_FALSE(IsChooser("ascom telescope chooser"));
    EXPECT_FALSE(IsChooser("Simulator (ASCOM)"));
    EXPECT_EQ(AscomDisplayName("Telescope Simulator"), "Telescope Simulator (ASCOM)");
    // A name that already says ASCOM gets no suffix.
    EXPECT_EQ(AscomDisplayName("ASCOM Dome Simulator"), "ASCOM Dome Simulator");
}

} // namespace
