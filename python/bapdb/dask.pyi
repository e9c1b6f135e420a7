import os
from typing import Any, Dict, List, Optional, Sequence, Tuple, Union

import dask.dataframe
import pandas

_Path = Union[str, "os.PathLike[str]"]
_Logs = Union[_Path, Sequence[_Path]]
_Filter = Union[int, str, None]

WHATS: Tuple[str, str, str]
COLUMNS: Dict[str, List[Tuple[str, Any]]]
SUMMARY_COLUMNS: List[Tuple[str, Any]]

def meta(what: str = ..., errors: str = ...) -> pandas.DataFrame: ...
def log_paths(logs: _Logs) -> List[str]: ...
def preload(config: _Path, catalogs: Sequence[_Path] = ..., version_filter: Optional[str] = ...) -> None: ...
def read_log(path: _Path, config: _Path, catalogs: Sequence[_Path] = ..., *, what: str = ..., errors: str = ...,
             version_filter: Optional[str] = ..., **settings: Any) -> pandas.DataFrame: ...
def read_logs(logs: _Logs, config: _Path, catalogs: Sequence[_Path] = ..., *, id_map: Optional[_Path] = ...,
              ids: Union[str, Sequence[int], None] = ..., lsg: _Filter = ..., fct: _Filter = ..., op: _Filter = ...,
              buses: Optional[Sequence[str]] = ..., start: Optional[float] = ..., stop: Optional[float] = ...,
              timeout: float = ..., format: str = ..., what: str = ..., version_filter: Optional[str] = ...,
              errors: str = ..., plans: bool = ...) -> dask.dataframe.DataFrame: ...
def summary(logs: _Logs, config: _Path, catalogs: Sequence[_Path] = ..., *, id_map: Optional[_Path] = ...,
            ids: Union[str, Sequence[int], None] = ..., lsg: _Filter = ..., fct: _Filter = ..., op: _Filter = ...,
            buses: Optional[Sequence[str]] = ..., start: Optional[float] = ..., stop: Optional[float] = ...,
            timeout: float = ..., format: str = ..., version_filter: Optional[str] = ..., errors: str = ...,
            split_every: int = ..., scheduler: Any = ...) -> pandas.DataFrame: ...
def to_csv(df: dask.dataframe.DataFrame, directory: _Path, name: str = ...) -> List[str]: ...
def to_hdf(df: dask.dataframe.DataFrame, path: str, key: str = ...) -> List[str]: ...
def to_sqlite(logs: _Logs, config: _Path, catalogs: Sequence[_Path] = ..., directory: _Path = ..., *,
              version_filter: Optional[str] = ..., scheduler: Any = ..., **settings: Any) -> List[str]: ...
