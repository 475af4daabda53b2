"""The one error type of the asset compiler: a message for the person who runs the build."""


class AssetError(Exception):
    pass
