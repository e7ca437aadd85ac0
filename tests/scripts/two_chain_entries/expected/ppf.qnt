MOL  ppf.pdb.msf
1   VAL @:62
2   ASN @:63
3   VAL @:63A
4   ARG @:63B
5   ALA @:63C
6   VAL @:64
7   *   *
8   LEU @:1
9   ALA @:2
10   ALA @:3
11   *   *
