MOL  ppf.pdb.msf
MOL  seq.msf
1   VAL E:63A         *   *
2   ARG E:63B         ARG :1
3   ALA E:63C         ALA :2
4   VAL E:64          VAL :3
5   *   *             *   *
6   LEU I:1           LEU :4
7   ALA I:2           *   *
