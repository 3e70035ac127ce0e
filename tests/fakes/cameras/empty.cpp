// A library under a vendor's name that exports none of its entries.
extern "C" int fake_empty_library()
{
    return 0;
}
