"""The version of the SDK this package is made for and reports as
fova.__version__; the tests hold it to the library's own (FOVA_GetVersion)
and to the build's project version."""
__version__ = "3.21"
